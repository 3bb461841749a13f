import QtQuick
import Dovel
import "Scene.js" as Scene

// The hint answered by keys: "Got it" hands them to the settings menu it
// pointed at, which shows its ring.
RootView {
    id: root

    hintDue: true

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(root, "gotIt").clicked()
    }
}
