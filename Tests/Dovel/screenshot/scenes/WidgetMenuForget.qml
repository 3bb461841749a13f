import QtQuick
import Dovel
import "Scene.js" as Scene

// The widget menu open while a device is forgotten: its rows follow.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: {
            const tile = Scene.startingWith(root, "tile-")
            Scene.named(root, "statusView").openWidgetMenu(Scene.startingWith(root, "row-"), 120, 20)
            Devices.forgetDevice(tile.deviceId)
        }
    }
}
