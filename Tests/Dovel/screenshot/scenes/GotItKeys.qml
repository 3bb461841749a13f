import QtQuick
import Dovel
import "Scene.js" as Scene

// The hint answered by keys: "Got it" hands them to the settings menu it
// pointed at, which shows its ring.
RootView {
    id: root

    hintDue: true

    // Once the hint shows: until the devices are read, the pairing sheet holds it back.
    Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: {
            if (!root.showHint) return
            running = false
            Scene.named(root, "gotIt").clicked()
        }
    }
}
