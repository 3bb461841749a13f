import QtQuick
import QtQuick.Controls
import Dovel

// A borderless button in the accent colour, greyed while disabled. Tab
// reaches it with the ring; Space, Return and Enter press it.
AbstractButton {
    id: button

    implicitWidth: label.implicitWidth + 8
    implicitHeight: label.implicitHeight + 6
    hoverEnabled: true

    ControlKeys {}

    contentItem: Label {
        id: label
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.enabled ? Theme.accentText : Theme.muted
        opacity: button.enabled ? (button.pressed ? 0.6 : 1) : 0.6
        font.pixelSize: 14
        font.weight: Font.Medium
    }

    FocusRing {
        radius: 6
    }
}
