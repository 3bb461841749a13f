import QtQuick
import Dovel
import "Scene.js" as Scene

// The menu of a device whose long name leaves no room beside it, with its
// "Bird color" submenu open: the tints open right of their label.
RootView {
    id: root

    readonly property string longName: "The tablet on the shelf beside the window over the sink, downstairs"

    Component.onCompleted: Devices.renameDevice("desk", longName)
    // Opens once the hub has taken the name.
    Timer {
        interval: 50
        running: true
        repeat: true
        onTriggered: {
            if (Scene.named(root, "tile-desk").name !== root.longName) return
            running = false
            Scene.named(root, "statusView").openDeviceMenu(Scene.named(root, "tile-desk"), 50, 60)
            const menu = Scene.named(root, "deviceMenu")
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item.subMenu && item.subMenu.objectName === "birdColor") item.triggered()
            }
        }
    }
}
