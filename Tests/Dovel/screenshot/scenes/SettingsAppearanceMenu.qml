import QtQuick
import Dovel
import "Scene.js" as Scene

// The settings menu with its Appearance submenu open beside its item.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: {
            const menu = Scene.named(root, "settingsMenu")
            menu.open()
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item.subMenu && item.subMenu.objectName === "appearance")
                    item.subMenu.popup(item, item.width, 0)
            }
        }
    }
}
