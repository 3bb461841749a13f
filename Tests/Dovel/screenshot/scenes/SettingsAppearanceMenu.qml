import QtQuick
import Dovel
import "Scene.js" as Scene

// The settings menu with its Appearance submenu opened as a click on its item opens it.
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
                    item.triggered()
            }
        }
    }
}
