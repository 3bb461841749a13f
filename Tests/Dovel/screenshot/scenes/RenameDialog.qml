import QtQuick
import Dovel
import "Scene.js" as Scene

// "Rename…" chosen in the first device's menu.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: {
            const tile = Scene.startingWith(root, "tile-")
            Scene.named(root, "renameDialog").openFor(tile.deviceId, tile.name)
        }
    }
}
