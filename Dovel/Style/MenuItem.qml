import QtQuick
import QtQuick.Controls.impl
import QtQuick.Templates as T
import Dovel

// Every item keeps the check column, so toggles and plain items line up.
// A view may colour an item's text through palette.windowText ("Delete").
T.MenuItem {
    id: control

    readonly property color textColor: !enabled ? Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.38)
                                                : highlighted ? palette.highlightedText : palette.windowText

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    verticalPadding: 4
    leftPadding: 26
    rightPadding: 24
    spacing: 6
    font.pixelSize: 13
    icon.width: 14
    icon.height: 14
    icon.color: textColor

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignLeft | Qt.AlignVCenter
        icon: control.icon
        text: control.text
        font: control.font
        color: control.textColor
    }

    indicator: MenuMark {
        x: 8
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.checked
        color: control.textColor
    }

    arrow: MenuMark {
        x: control.width - width - 10
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.subMenu
        chevron: true
        color: control.textColor
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 26
        radius: 5
        color: control.highlighted && control.enabled ? control.palette.highlight : "transparent"
    }
}
