import QtQuick
import Dovel
import "Scene.js" as Scene

// "Forget all devices…" chosen in a device's menu.
RootView {
    id: root

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(root, "forgetAllDialog").open()
    }
}
