import QtQuick
import Dovel
import "Scene.js" as Scene

// The main window with the first widget's menu open, as a right-click opens it.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(root, "statusView").openWidgetMenu(Scene.startingWith(root, "row-"), 120, 20)
    }
}
