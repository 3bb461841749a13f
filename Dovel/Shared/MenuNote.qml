import QtQuick
import QtQuick.Controls
import Dovel

// A menu line that only tells (why a switch did not take, and what to do):
// greyed, wrapped within the menu's width so that a long path does not
// widen the menu, and gone while it has nothing to say. Its backticked
// words are code, shown in the code face.
MenuItem {
    id: note

    enabled: false
    visible: text !== ""
    height: visible ? implicitHeight : 0
    // The width it wraps to: the narrowest its menu reads well at.
    readonly property real readableWidth: Math.min(implicitContentWidth, 200) + leftPadding + rightPadding
    implicitWidth: Math.max(implicitBackgroundWidth, readableWidth)

    contentItem: Label {
        text: ViewText.codeFaced(note.text)
        textFormat: Text.RichText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        font: note.font
        color: note.textColor
    }
}
