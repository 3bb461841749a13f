import QtQuick
import Dovel
import "Scene.js" as Scene

// The offline pairing sheet after "Go Online" was pressed from the
// keyboard: its card has gone, and "Done" holds the keys with its ring.
RootView {
    id: scene
    showPairing: true
    Component.onCompleted: HubController.online = false

    Timer {
        interval: 150
        running: true
        onTriggered: {
            const goOnline = Scene.named(scene, "panel-go-online")
            goOnline.forceActiveFocus(Qt.TabFocusReason)
            goOnline.clicked()
        }
    }
}
