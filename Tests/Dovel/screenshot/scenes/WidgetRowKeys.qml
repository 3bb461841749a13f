import QtQuick
import Dovel
import "Scene.js" as Scene

// The main window worked from the keyboard: Tab has reached the first
// widget row, whose card shows the ring.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.startingWith(root, "row-").forceActiveFocus(Qt.TabFocusReason)
    }
}
