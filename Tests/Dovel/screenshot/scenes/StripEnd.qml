import QtQuick
import Dovel
import "Scene.js" as Scene

// The main window with three devices, the strip scrolled to its end: the
// "Pair" tile whole at the right edge.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: {
            const strip = Scene.named(root, "deviceStrip")
            strip.contentX = strip.contentWidth - strip.width
        }
    }
}
