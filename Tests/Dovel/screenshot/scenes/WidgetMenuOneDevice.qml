import QtQuick
import Dovel
import "Scene.js" as Scene

// The widget menu with one device left: one "Show on …", and the arrows
// have gone down to Delete past the hidden per-device items.
RootView {
    id: root

    Timer {
        id: open
        interval: 300
        onTriggered: {
            const menu = Scene.named(root, "widgetMenu")
            Scene.named(root, "statusView").openWidgetMenu(Scene.startingWith(root, "row-"), 120, 20)
            menu.currentIndex = menu.count - 1
        }
    }
    Component.onCompleted: {
        Devices.forgetDevice("desk")
        Devices.forgetDevice("hall")
        open.start()
    }
}
