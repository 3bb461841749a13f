import QtQuick
import QtQuick.Templates as T
import Dovel

T.ScrollIndicator {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 2

    contentItem: Rectangle {
        implicitWidth: 3
        implicitHeight: 3
        radius: width / 2
        color: Theme.ink
        opacity: control.active && control.size < 1.0 ? 0.3 : 0

        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
