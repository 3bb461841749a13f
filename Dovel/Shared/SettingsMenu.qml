import QtQuick
import QtQuick.Controls
import Dovel

// The header's settings menu, the application's only place for its
// switches. Every check mark shows the controller's state, never the last
// choice, so a change the controller refused shows as before.
ToolButton {
    id: button

    signal galleryRequested()

    objectName: "settingsButton"
    display: AbstractButton.IconOnly
    icon.source: Symbols.source("ellipsis.circle", Theme.muted)
    icon.color: "transparent"
    icon.width: 20
    icon.height: 20
    flat: true
    Accessible.name: qsTr("Settings")
    onClicked: menu.open()

    TrackedMenu {
        id: menu
        objectName: "settingsMenu"
        y: button.height

        MenuToggle {
            objectName: "online"
            text: qsTr("Online")
            on: HubController.online
            onChosen: wanted => HubController.online = wanted
        }
        MenuSeparator {}
        MenuItem {
            objectName: "browse"
            text: ViewText.browseWidgets(Widgets.updatesAvailableCount)
            onTriggered: button.galleryRequested()
        }
        MenuToggle {
            objectName: "autoConsent"
            text: qsTr("Auto-consent controls")
            on: Consent.autoConsentEnabled
            onChosen: wanted => Consent.autoConsentEnabled = wanted
        }
        TrackedMenu {
            objectName: "appearance"
            title: qsTr("Appearance")
            parentMenu: menu

            MenuToggle {
                objectName: "appearanceAuto"
                text: qsTr("Follow system")
                on: Appearance.appearanceStyle !== "dark"
                onChosen: Appearance.appearanceStyle = "auto"
            }
            MenuToggle {
                objectName: "appearanceDark"
                text: qsTr("Always dark")
                on: Appearance.appearanceStyle === "dark"
                onChosen: Appearance.appearanceStyle = "dark"
            }
        }
        MenuSeparator {}
        TrackedMenu {
            id: agents
            objectName: "mcp"
            title: qsTr("MCP")
            parentMenu: menu

            Instantiator {
                model: Tools.mcpClients

                MenuToggle {
                    required property var modelData
                    objectName: "mcp-" + modelData.id
                    text: modelData.name
                    on: Tools.mcpStatuses[modelData.id] === "installed"
                    onChosen: wanted => Tools.setMCPRegistered(wanted, modelData.id)
                }
                onObjectAdded: (index, object) => agents.insertItem(index, object)
                onObjectRemoved: (index, object) => agents.removeItem(object)
            }
            // Why an agent's last change failed, or why its file cannot be
            // changed, and what to do, below the switches.
            Instantiator {
                model: Tools.mcpClients

                MenuNote {
                    required property var modelData
                    objectName: "mcpNote-" + modelData.id
                    text: Tools.mcpProblems[modelData.id] || Tools.mcpNotes[modelData.id] || ""
                }
                onObjectAdded: (index, object) => agents.addItem(object)
                onObjectRemoved: (index, object) => agents.removeItem(object)
            }
        }
        MenuToggle {
            objectName: "cli"
            text: qsTr("CLI")
            on: Tools.cliInstall === "installed"
            onChosen: wanted => Tools.setCLIInstalled(wanted)
        }
        MenuNote {
            objectName: "cliProblem"
            text: Tools.cliProblem
        }
        MenuNote {
            objectName: "pathHint"
            text: Tools.cliInstall === "installed" && !Tools.cliOnPath
                  ? qsTr("Add %1 to your PATH to use `dovel`").arg(Tools.cliInstallDirPath) : ""
        }
        MenuToggle {
            objectName: "keyboard"
            text: qsTr("Keyboard shortcuts")
            on: Appearance.keyboardControlEnabled
            onChosen: wanted => Appearance.setKeyboardControl(wanted)
        }
        MenuItem {
            objectName: "launcherKey"
            enabled: false
            visible: Appearance.keyboardControlEnabled
            height: visible ? implicitHeight : 0
            text: qsTr("Ctrl+Alt+0 · the launcher")
        }
        MenuItem {
            objectName: "widgetKeys"
            enabled: false
            visible: Appearance.keyboardControlEnabled
            height: visible ? implicitHeight : 0
            text: qsTr("Ctrl+Alt+1–9 · open widget")
        }
    }
}
