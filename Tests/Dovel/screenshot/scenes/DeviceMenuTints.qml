import QtQuick
import Dovel
import "Scene.js" as Scene

// The desk's menu with its "Bird color" submenu open: the desk's own tint,
// Navy, is checked.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: {
            const status = Scene.named(root, "statusView")
            status.openDeviceMenu(Scene.named(root, "tile-desk"), 50, 60)
            const menu = Scene.named(root, "deviceMenu")
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item.subMenu && item.subMenu.objectName === "birdColor") item.triggered()
            }
        }
    }
}
