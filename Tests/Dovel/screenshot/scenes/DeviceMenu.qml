import QtQuick
import Dovel
import "Scene.js" as Scene

// The main window with the first device's menu open, as a right-click opens it.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(root, "statusView").openDeviceMenu(Scene.startingWith(root, "tile-"), 50, 60)
    }
}
