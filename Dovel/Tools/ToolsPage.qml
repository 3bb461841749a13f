import QtQuick
import QtQuick.Controls
import Dovel

// The onboarding's last page: how widgets will be made — with an agent
// through the MCP server, with the `dovel` command, or from the built-in
// library alone. A tab takes effect as soon as it is chosen: the agents'
// files and the command-line link follow it. The first showing picks the
// tab from what is already installed.
Item {
    id: root

    // The chosen tab's id ("none", "cli" or an agent's id); empty until shown.
    readonly property string selected: selection.selected

    // Makes the files follow the choice once more, on the statuses the
    // controller has published since; the onboarding's last button calls
    // it before completing.
    function applySelection() {
        selection.apply()
    }

    ToolsPageModel {
        id: selection
        tools: Tools
    }

    Component.onCompleted: if (visible) selection.show()
    onVisibleChanged: if (visible) selection.show()

    Column {
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        spacing: 16

        Column {
            width: parent.width
            spacing: 4

            Label {
                text: qsTr("Choose your interface")
                color: Theme.ink
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            CodeText {
                width: parent.width
                text: qsTr("Three ways to build and publish widgets to Dovel — pick how you'd like to start.")
                color: Theme.muted
                font.pixelSize: 13
            }
        }

        ToolsTabBar {
            width: parent.width
            tabs: selection.tabs
            selected: selection.selected
            onChosen: tabId => selection.choose(tabId)
        }

        ToolsPanel {
            objectName: "tools-panel"
            width: parent.width
            shown: selection.shown
        }

        // Why the last choice left an agent's file or the link as it was, and what to do.
        Rectangle {
            width: parent.width
            height: problem.implicitHeight + 20
            visible: problem.text !== ""
            radius: 10
            color: Qt.rgba(1, 0.58, 0, Theme.dark ? 0.16 : 0.12)

            Label {
                id: problem
                objectName: "tools-problem"
                x: 12
                y: 10
                width: parent.width - 24
                text: selection.changed.map(id => id === "cli" ? Tools.cliProblem : Tools.mcpProblems[id] || "")
                                       .filter(problem => problem !== "").join("\n")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.ink
                font.pixelSize: 12
            }
        }
    }
}
