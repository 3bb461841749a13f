import QtQuick
import Dovel

// The pairing panel in each of its states, side by side: no network,
// waiting for the code, the code, the code over a hotspot link, and
// success (a device pairs just after the panel opens).
Row {
    id: row
    anchors.centerIn: parent
    spacing: 4

    PairingPanel {
        width: 336
        height: 600
        qrSource: ""
        hostAvailable: false
        tethered: false
    }
    PairingPanel {
        width: 336
        height: 600
        qrSource: ""
        hostAvailable: true
        tethered: false
    }
    PairingPanel {
        width: 336
        height: 600
        hostAvailable: true
        tethered: false
    }
    PairingPanel {
        width: 336
        height: 600
        headline: qsTr("Pair another device")
        hostAvailable: true
        tethered: true
    }
    PairingPanel {
        id: succeeding
        width: 336
        height: 600
        pairedCount: 0
        // After the panel's own read of the devices, which sets its baseline.
        Timer {
            interval: 300
            running: true
            onTriggered: succeeding.pairedCount = 1
        }
    }
}
