import QtQuick
import Dovel

// The pairing sheet asked for while the hub is switched offline.
RootView {
    showPairing: true
    Component.onCompleted: HubController.online = false
}
