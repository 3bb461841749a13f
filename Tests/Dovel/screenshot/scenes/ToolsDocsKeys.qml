import QtQuick
import Dovel
import "Scene.js" as Scene

// The tools page worked from the keyboard: Tab has reached the chosen
// tab's link to its docs, which shows the ring.
Item {
    id: scene

    ToolsPage {
        anchors.fill: parent
        anchors.topMargin: 36
    }
    Timer {
        interval: 400
        running: true
        onTriggered: Scene.named(scene, "tools-docs").forceActiveFocus(Qt.TabFocusReason)
    }
}
