import QtQuick
import Dovel

// A device tile's bird: in the tint while the device is connected, dimmed
// otherwise; it swells on its device's pulse and rings when the pulse asks
// (BirdPulseState decides, the menus permitting).
Item {
    id: pulse

    property color tint
    property bool connected: false
    property string deviceId
    readonly property alias pulseState: machine

    implicitWidth: 150
    implicitHeight: 120

    BirdPulseState {
        id: machine
        deviceId: pulse.deviceId
    }

    Connections {
        target: Devices
        function onBirdChirp(deviceId, ring) { machine.chirp(deviceId, ring === true) }
    }

    Repeater {
        model: machine.ripples

        RippleRing {
            anchors.centerIn: parent
            tint: pulse.tint
        }
    }

    Item {
        id: bird
        objectName: "bird"
        anchors.centerIn: parent
        width: 34
        height: 34
        scale: machine.beating ? 1.12 : 1.0

        Behavior on scale {
            NumberAnimation { duration: machine.beating ? 150 : 340; easing.type: Easing.OutBack }
        }

        // Two drawings crossfade, so the change of colour takes 0.4 s.
        Image {
            anchors.fill: parent
            sourceSize: Qt.size(68, 68)
            source: "image://dovel-bird/bird/" + Theme.muted.toString().substring(1)
            opacity: pulse.connected ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
        }
        Image {
            objectName: "tintedBird"
            anchors.fill: parent
            sourceSize: Qt.size(68, 68)
            source: "image://dovel-bird/bird/" + pulse.tint.toString().substring(1)
            opacity: pulse.connected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
        }
    }
}
