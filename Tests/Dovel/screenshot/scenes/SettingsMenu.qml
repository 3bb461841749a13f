import QtQuick
import Dovel
import "Scene.js" as Scene

// The main window with its settings menu open.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(root, "settingsMenu").open()
    }
}
