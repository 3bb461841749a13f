import QtQuick
import QtQuick.Controls.impl
import QtQuick.Templates as T
import Dovel

T.TextField {
    id: control

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    padding: 6
    leftPadding: 8
    rightPadding: 8
    font.pixelSize: 13
    color: Theme.ink
    selectionColor: Theme.accentFill
    selectedTextColor: "white"
    placeholderTextColor: Theme.muted
    verticalAlignment: TextInput.AlignVCenter
    opacity: enabled ? 1 : 0.45

    PlaceholderText {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)

        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 30
        radius: 6
        color: Theme.dark ? Qt.darker(Theme.surface, 1.25) : "white"
        border.width: 1
        border.color: Theme.line
    }

    FocusRing {
        radius: 8
    }
}
