import QtQuick
import Dovel
import "Scene.js" as Scene

// The tools page worked from the keyboard: Tab has reached the CLI tab,
// which shows the ring.
Item {
    id: scene

    ToolsPage {
        anchors.fill: parent
        anchors.topMargin: 36
    }
    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(scene, "tools-tab-cli").forceActiveFocus(Qt.TabFocusReason)
    }
}
