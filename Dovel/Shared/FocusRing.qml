import QtQuick
import Dovel

// The ring around a control that holds the keyboard, so a person working a
// sheet with Tab and Space sees what Space would press. Put one inside the
// control; it hugs the control's edge, a little outside it.
Rectangle {
    // How far the ring stands off the control's edge.
    property real gap: 2

    objectName: "focusRing"
    x: -gap - border.width
    y: -gap - border.width
    width: parent.width + 2 * (gap + border.width)
    height: parent.height + 2 * (gap + border.width)
    radius: 8
    color: "transparent"
    border.width: 2.5
    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.85 : 0.6)
    // Keyboard focus only: a click that focuses a control draws no ring.
    visible: parent.activeFocus && parent.focusReason !== Qt.MouseFocusReason
    // Above the control's own content.
    z: 1
}
