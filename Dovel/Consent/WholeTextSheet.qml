import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The whole of a text the consent sheet shows only the head and tail of (a
// command, a program, a script's path, an address): every line, each
// character by the same rule and in the same face as on the sheet, in a
// list that scrolls by the wheel and by keys (arrows, Page Up and Down,
// Home, End). Escape or Close closes it; it answers nothing.
Popup {
    id: sheet

    // The text as its row's showAll gives it (see actionVariants).
    property var whole: null
    // The showing of the sheet that opens it: the text shows here as it does there.
    property WhatRunsShowing showing: null
    property color markColor
    property color foreignInk
    readonly property font face: whole && whole.commandFace ? ViewText.commandFace : ViewText.rowFace

    function show(text) {
        whole = text
        open()
    }

    objectName: "wholeText"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 24, 560) : 560
    height: parent ? parent.height - 40 : 480
    z: 3
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    onOpened: lines.forceActiveFocus()

    background: Rectangle {
        radius: 12
        color: Theme.bg
        border.width: 1
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, Theme.dark ? 0.24 : 0.12)
    }

    contentItem: ColumnLayout {
        spacing: 0

        Label {
            objectName: "wholeTextTitle"
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.bottomMargin: 8
            text: sheet.whole ? sheet.whole.title : ""
            color: Theme.ink
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }

        ListView {
            id: lines
            objectName: "wholeLines"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            // Laid out only while open and once the list has its width: a
            // long text costs nothing until asked for, and a line of no
            // width would hold a character each.
            model: sheet.opened && sheet.whole && width > 104
                   ? ViewText.wholeLines(sheet.showing, sheet.whole.whole, sheet.face, width - 40, sheet.markColor,
                                         sheet.foreignInk).lines
                   : []
            delegate: Text {
                required property string modelData
                x: 16
                text: modelData
                textFormat: Text.StyledText
                wrapMode: Text.NoWrap
                clip: true
                color: Theme.ink
                font: sheet.face
            }
            ScrollBar.vertical: ScrollBar {
                policy: lines.contentHeight > lines.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            function scrollBy(step) {
                const last = Math.max(originY, originY + contentHeight - height)
                contentY = Math.max(originY, Math.min(last, contentY + step))
            }
            Keys.onPressed: event => {
                const line = sheet.face.pixelSize * 1.25
                const steps = {
                    [Qt.Key_Up]: -line, [Qt.Key_Down]: line,
                    [Qt.Key_PageUp]: -height, [Qt.Key_PageDown]: height,
                    [Qt.Key_Home]: -contentHeight, [Qt.Key_End]: contentHeight
                }
                if (steps[event.key] === undefined) return
                scrollBy(steps[event.key])
                event.accepted = true
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.14)
        }

        Button {
            objectName: "closeWholeText"
            Layout.alignment: Qt.AlignRight
            Layout.margins: 14
            text: qsTr("Close")
            onClicked: sheet.close()
        }
    }
}
