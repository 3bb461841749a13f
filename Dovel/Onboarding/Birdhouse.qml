import QtQuick
import Dovel

// The birdhouse with the pairing card and the success check mark, drawn at
// `size`; every measure is a fixed share of a 288-point design. The card
// shows only with a code and while `showsQR` and not `success`; the solid
// house while either shows. Changes fade over `duration` milliseconds.
Item {
    id: root

    property string qrSource
    property bool showsQR: false
    property bool success: false
    property real size: 288
    property int duration: 500
    readonly property real unit: size / 288

    width: size
    height: size

    BirdhouseArt {
        anchors.fill: parent
        color: Theme.accent
    }
    BirdhouseArt {
        objectName: "solid-house"
        anchors.fill: parent
        color: Theme.accent
        solid: true
        opacity: root.showsQR || root.success ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: root.duration; easing.type: Easing.InOutQuad } }
    }

    Rectangle {
        objectName: "qr-card"
        visible: root.qrSource !== ""
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 25 * root.unit
        width: (105 + 2 * 8) * root.unit
        height: width
        radius: 8 * root.unit
        color: "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.12)
        opacity: root.showsQR && !root.success ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: root.duration; easing.type: Easing.InOutQuad } }

        // Nearest-neighbour: a blurred module is a code no camera reads.
        Image {
            objectName: "qr-image"
            anchors.centerIn: parent
            width: 105 * root.unit
            height: width
            source: root.qrSource
            smooth: false
            mipmap: false
            cache: false
            fillMode: Image.Stretch
        }
    }

    Canvas {
        id: check
        objectName: "check-mark"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 25 * root.unit
        width: 88 * root.unit
        height: width
        opacity: root.success ? 1 : 0
        scale: root.success ? 1 : 0.6
        Behavior on opacity { NumberAnimation { duration: root.duration; easing.type: Easing.InOutQuad } }
        Behavior on scale { NumberAnimation { duration: root.duration; easing.type: Easing.InOutQuad } }
        onWidthChanged: requestPaint()

        onPaint: {
            const context = getContext("2d")
            const w = width
            context.reset()
            context.strokeStyle = "white"
            context.lineWidth = w * 0.14
            context.lineCap = "round"
            context.lineJoin = "round"
            context.beginPath()
            context.moveTo(w * 0.16, w * 0.54)
            context.lineTo(w * 0.4, w * 0.76)
            context.lineTo(w * 0.84, w * 0.26)
            context.stroke()
        }
    }
}
