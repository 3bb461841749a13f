import QtQuick
import Dovel
import "Scene.js" as Scene

// A consent sheet that came up at start, put off with "Not now": the keys
// go on to the first tile, which shows the ring.
RootView {
    id: root

    consentKeyPauseMs: 0
    hintDelayMs: 3600000

    Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: {
            const notNow = Scene.named(root, "notNow")
            if (!notNow || !notNow.visible) return
            running = false
            notNow.clicked()
        }
    }
}
