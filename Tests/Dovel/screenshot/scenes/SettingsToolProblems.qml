import QtQuick
import Dovel
import "Scene.js" as Scene

// The settings menu after switching the link and Codex's entry on failed,
// its MCP submenu open.
RootView {
    id: root

    Component.onCompleted: {
        Tools.setCLIInstalled(true)
        Tools.setMCPRegistered(true, "codex")
    }
    Timer {
        interval: 200
        running: true
        onTriggered: {
            const menu = Scene.named(root, "settingsMenu")
            menu.open()
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item.subMenu && item.subMenu.objectName === "mcp") item.triggered()
            }
        }
    }
}
