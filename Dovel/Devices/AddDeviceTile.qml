import QtQuick
import QtQuick.Controls
import Dovel

// The dashed "Pair" card at the end of the device strip; pressing anywhere
// in it, or Space or Return while it holds the keyboard, starts pairing.
// Where the window's edge cuts it, its "+ Pair" centres in the part that
// shows, so that the words stay whole.
KeyCard {
    id: tile

    readonly property bool hovering: area.containsMouse
    // How much of it shows, from its left edge.
    property real shownWidth: width

    signal activated()

    width: 150
    height: 120
    onPressedByKey: activated()

    Canvas {
        id: border
        anchors.fill: parent
        property color line: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, tile.hovering ? 0.45 : 0.20)
        onLineChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.strokeStyle = line
            context.lineWidth = 1
            context.setLineDash([4, 4])
            const r = 14, w = width - 1, h = height - 1
            context.beginPath()
            context.roundedRect(0.5, 0.5, w, h, r, r)
            context.stroke()
        }
    }

    Column {
        readonly property real room: Math.min(tile.width, Math.max(tile.shownWidth, implicitWidth + 24))
        x: Math.round((room - implicitWidth) / 2)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "plus"
            size: 24
            tint: Theme.accent
        }
        Label {
            objectName: "pairCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Pair")
            // White needs the dark look's bg behind it; on the light bg the hover reads in ink.
            color: tile.hovering ? (Theme.dark ? "white" : Theme.ink) : Theme.muted
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.activated()
    }
}
