import QtQuick
import QtQuick.Controls
import Dovel

// A slot's words whose identity is `key`: when the key changes, the old
// words fade out over the new ones fading in; other changes show in place.
// The two looks are written together, a turn after any input changes, so
// the leaving words are always the ones that were on screen.
Item {
    id: slot

    property var key
    property string text
    property int textFormat: Text.PlainText
    property real pixelSize: 13
    property int weight: Font.Normal
    property color color: Theme.ink
    // The words' width; below zero, their natural width within the slot.
    property real textWidth: -1
    // Centred in the slot's height, else at its top.
    property bool centered: false
    property int duration: 450

    property var shownKey
    property bool started: false

    function sync() {
        const changed = started && key !== shownKey
        if (changed) {
            leaving.copy(shown)
            shown.opacity = 0
            leaving.opacity = 1
        }
        shown.text = text
        shown.textFormat = textFormat
        shown.font.pixelSize = pixelSize
        shown.font.weight = weight
        shown.color = color
        shown.wantedWidth = textWidth
        shownKey = key
        started = true
        if (changed) fade.restart()
    }

    component Words: Label {
        property real wantedWidth: -1

        function copy(other) {
            text = other.text
            textFormat = other.textFormat
            font.pixelSize = other.font.pixelSize
            font.weight = other.font.weight
            color = other.color
            wantedWidth = other.wantedWidth
        }

        anchors.horizontalCenter: parent.horizontalCenter
        y: slot.centered ? (slot.height - height) / 2 : 0
        width: wantedWidth >= 0 ? Math.min(wantedWidth, slot.width) : Math.min(implicitWidth, slot.width)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    Words {
        id: leaving
        opacity: 0
        visible: opacity > 0
    }
    Words {
        id: shown
        objectName: slot.objectName.length > 0 ? slot.objectName + "-words" : ""
    }

    ParallelAnimation {
        id: fade
        NumberAnimation { target: leaving; property: "opacity"; to: 0; duration: slot.duration; easing.type: Easing.InOutQuad }
        NumberAnimation { target: shown; property: "opacity"; to: 1; duration: slot.duration; easing.type: Easing.InOutQuad }
    }

    onKeyChanged: Qt.callLater(sync)
    onTextChanged: Qt.callLater(sync)
    onTextFormatChanged: Qt.callLater(sync)
    onPixelSizeChanged: Qt.callLater(sync)
    onWeightChanged: Qt.callLater(sync)
    onColorChanged: Qt.callLater(sync)
    onTextWidthChanged: Qt.callLater(sync)
    Component.onCompleted: sync()
}
