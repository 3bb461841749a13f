import QtQuick
import Dovel
import "Scene.js" as Scene

// The tools page once Codex was chosen and its file refused the entry.
Item {
    id: root

    ToolsPage {
        anchors.fill: parent
        anchors.topMargin: 36
    }
    Timer {
        interval: 100
        running: true
        onTriggered: Scene.first(root, each => each.tabs !== undefined && typeof each.chosen === "function")
                          .chosen("codex")
    }
}
