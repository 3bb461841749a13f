import QtQuick
import Dovel

// The panel under a gallery card or row: glass with corner radius 12, a
// thin white edge and a soft shadow below. Children go into the card,
// inset 14 left and right and 12 above and below.
Item {
    id: card

    default property alias content: inner.data

    implicitHeight: inner.childrenRect.height + 24

    // Black at 22 %, 3 points down, drawn only outside the translucent card.
    PanelShadow {
        anchors.fill: parent
        anchors.margins: -blur
        cornerRadius: 12
        blur: 8
        offsetY: 3
        color: Qt.rgba(0, 0, 0, 0.22)
    }
    WoodGlass {
        anchors.fill: parent
        cornerRadius: 12
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
    }
}
