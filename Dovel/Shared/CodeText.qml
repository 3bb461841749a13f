import QtQuick
import QtQuick.Controls
import Dovel

// A sentence whose backticked parts are drawn as code chips, wrapping word
// by word. Plain words take `color` and `font`; chips the accent colour in
// the monospaced face.
FlowLayout {
    id: root

    property string text
    property color color: Theme.muted
    property font font: Qt.application.font

    hSpacing: 4
    vSpacing: 5

    Repeater {
        model: CodeTokenizer.tokens(root.text)

        Label {
            required property var modelData
            readonly property bool code: modelData.code

            text: modelData.text
            textFormat: Text.PlainText
            color: code ? Theme.accentText : root.color
            font.family: code ? "monospace" : root.font.family
            font.pixelSize: root.font.pixelSize > 0 ? root.font.pixelSize : 13
            font.weight: code ? Font.Medium : root.font.weight
            leftPadding: code ? 5 : 0
            rightPadding: code ? 5 : 0
            topPadding: code ? 1.5 : 0
            bottomPadding: code ? 1.5 : 0
            background: Rectangle {
                visible: parent.code
                radius: 5
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.13)
                border.width: 1
                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.28)
            }
        }
    }
}
