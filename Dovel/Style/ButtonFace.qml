import QtQuick
import Dovel

// The one face of every push button: the accent fill under white text when
// highlighted, a raised surface with a faint outline otherwise, nothing
// when flat until the pointer or a press asks for it. Hover and press
// darken it; the ring shows when the keyboard brought focus here.
Rectangle {
    required property Item control

    implicitWidth: 72
    implicitHeight: 28
    radius: 7
    color: control.highlighted ? control.palette.highlight : control.flat ? "transparent" : control.palette.button
    border.width: control.highlighted || control.flat ? 0 : 1
    border.color: Theme.line

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: control.highlighted ? "black" : Theme.ink
        opacity: !control.enabled ? 0 : control.down ? 0.16 : control.hovered ? 0.08 : 0
    }
}
