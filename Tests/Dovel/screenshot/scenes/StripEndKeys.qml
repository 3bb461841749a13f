import QtQuick
import Dovel
import "Scene.js" as Scene

// The main window worked from the keyboard: Tab has reached the "Pair"
// tile past the window's edge, and the strip has scrolled it into view.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(root, "addTile").forceActiveFocus(Qt.TabFocusReason)
    }
}
