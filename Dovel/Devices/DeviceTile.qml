import QtQuick
import QtQuick.Controls
import Dovel

// The card of one paired device: its bird in the device's tint (dimmed
// while it is not connected), and its name, with a phone or tablet symbol,
// only while the pointer is over it. A secondary click, or the Menu key or
// Shift+F10 while it holds the keyboard, asks for the device's menu.
KeyCard {
    id: tile

    required property string deviceId
    required property string name
    property var kind
    property color tint
    required property bool connected
    readonly property bool hovering: hover.hovered

    signal menuRequested(real x, real y)

    width: 150
    height: 120
    onMenuByKey: menuRequested(width / 2, height / 2)

    // Black at 22 %, 3 points down, drawn only outside the translucent card.
    PanelShadow {
        anchors.fill: parent
        anchors.margins: -blur
        cornerRadius: 14
        blur: 8
        offsetY: 3
        color: Qt.rgba(0, 0, 0, 0.22)
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Theme.material
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }

    BirdPulse {
        objectName: "pulse"
        anchors.fill: parent
        tint: tile.tint
        connected: tile.connected
        deviceId: tile.deviceId
    }

    Row {
        objectName: "caption"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 15
        anchors.rightMargin: 11
        anchors.bottomMargin: 12
        spacing: 4
        opacity: tile.hovering ? 1 : 0
        visible: opacity > 0

        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: tile.kind === "iphone" || tile.kind === "ipad"
            name: visible ? tile.kind : ""
            size: 11
            tint: Theme.muted
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - x)
            text: tile.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.muted
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }

    HoverHandler {
        id: hover
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => tile.menuRequested(eventPoint.position.x, eventPoint.position.y)
    }
}
