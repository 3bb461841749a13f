import QtQuick
import Dovel
import "Scene.js" as Scene

// The main window worked from the keyboard: Tab has reached the second
// device tile, which shows the ring.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(root, "tile-desk").forceActiveFocus(Qt.TabFocusReason)
    }
}
