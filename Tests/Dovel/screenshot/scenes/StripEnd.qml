import QtQuick
import Dovel

// The main window with three devices, the strip scrolled to its end: the
// "Pair" tile whole at the right edge.
RootView {
    id: root

    function named(item, name) {
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = named(item.children[i], name)
            if (found) return found
        }
        return null
    }

    Timer {
        interval: 100
        running: true
        onTriggered: {
            const strip = root.named(root, "deviceStrip")
            strip.contentX = strip.contentWidth - strip.width
        }
    }
}
