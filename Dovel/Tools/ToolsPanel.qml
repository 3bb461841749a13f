import QtQuick
import QtQuick.Controls
import Dovel

// The panel under the tools tabs: what the shown tab does, pictured (the
// agent's mark leading to the bird), said in a sentence, with the search
// path hint while the `dovel` link sits outside it, and a documentation
// link for every tab but the library.
Item {
    id: root

    property string shown: "none"

    readonly property bool agent: shown !== "none" && shown !== "cli"
    readonly property string cliDocs: "https://dovel.xyz/docs/cli"
    readonly property string mcpDocs: "https://dovel.xyz/docs/mcp"
    readonly property string description: shown === "cli"
        ? qsTr("Publish widgets straight from your terminal with the `dovel` command — build and ship them by hand.")
        : shown === "none"
            ? qsTr("Explore our library of built-in widgets. To add more widgets, you can enable our MCP or CLI at anytime from the menu.")
            : qsTr("Dovel MCP allows you to build widgets out of the box with agents. Just ask it to “make a Dovel widget” and it writes and publishes one for you.")
    readonly property bool showsPathHint: shown === "cli" && Tools.cliInstall === "installed"
                                          && !Tools.cliOnPath

    // The last agent shown, so that the agent's tile fades out with its own mark.
    property string agentMark
    onShownChanged: if (agent) agentMark = shown
    Component.onCompleted: if (agent) agentMark = shown

    implicitHeight: content.implicitHeight + 36

    PanelShadow {
        anchors.fill: parent
        anchors.margins: -blur
        cornerRadius: 14
        blur: 8
        offsetY: 3
        color: Qt.rgba(0, 0, 0, 0.22)
    }
    WoodGlass {
        anchors.fill: parent
        cornerRadius: 14
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }

    Column {
        id: content
        x: 18
        y: 18
        width: root.width - 36
        spacing: 16

        Item {
            width: parent.width
            height: 76

            Row {
                anchors.centerIn: parent
                spacing: 16

                ToolsTile {
                    objectName: "tools-agent-tile"
                    anchors.verticalCenter: parent.verticalCenter
                    mark: root.agentMark
                    opacity: root.agent ? 1 : 0
                    visible: opacity > 0

                    Behavior on opacity {
                        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                    }
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "→"
                    color: Theme.muted
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    opacity: root.agent ? 1 : 0
                    visible: opacity > 0

                    Behavior on opacity {
                        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                    }
                }
                ToolsTile {
                    anchors.verticalCenter: parent.verticalCenter
                    mark: "bird"
                    markColor: Theme.accent
                }
            }
        }

        CodeText {
            id: description
            objectName: "tools-description"
            width: parent.width
            text: root.description
            color: Theme.muted
            font.pixelSize: 13

            Behavior on text {
                SequentialAnimation {
                    NumberAnimation { target: description; property: "opacity"; to: 0; duration: 100 }
                    PropertyAction {}
                    NumberAnimation { target: description; property: "opacity"; to: 1; duration: 100 }
                }
            }
        }

        CodeText {
            objectName: "tools-path-hint"
            width: parent.width
            opacity: root.showsPathHint ? 1 : 0
            visible: opacity > 0
            text: "Add `" + Tools.cliInstallDirPath + "` to your PATH to use it."
            color: Theme.muted
            font.pixelSize: 11

            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
        }

        Item {
            width: parent.width
            height: docs.implicitHeight
            opacity: root.shown !== "none" ? 1 : 0
            visible: opacity > 0

            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }

            ExternalLink {
                id: docs
                objectName: "tools-docs"
                anchors.right: parent.right
                title: qsTr("Open the docs")
                url: root.shown === "cli" ? root.cliDocs : root.mcpDocs
            }
        }
    }
}
