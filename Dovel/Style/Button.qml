import QtQuick
import QtQuick.Controls.impl
import QtQuick.Templates as T
import Dovel

T.Button {
    id: control

    readonly property color labelColor: highlighted ? palette.highlightedText : palette.buttonText

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 6
    horizontalPadding: 14
    spacing: 6
    font.pixelSize: 13
    font.weight: highlighted ? Font.DemiBold : Font.Normal
    icon.width: 14
    icon.height: 14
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
    }

    FocusRing {}
}
