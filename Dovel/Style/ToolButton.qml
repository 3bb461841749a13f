import QtQuick
import QtQuick.Controls.impl
import QtQuick.Templates as T
import Dovel

T.ToolButton {
    id: control

    readonly property color labelColor: palette.buttonText

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 4
    spacing: 6
    flat: true
    font.pixelSize: 13
    icon.width: 16
    icon.height: 16
    icon.color: labelColor
    opacity: enabled ? 1 : 0.45

    // Return and Enter press it as Space does; a held key presses once.
    ControlKeys {}

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.labelColor
    }

    background: ButtonFace {
        control: control
        implicitWidth: 28
        implicitHeight: 28
    }

    FocusRing {}
}
