import QtQuick
import QtQuick.Templates as T
import Dovel

// A thin ink bar that shows while the content moves or the pointer is on it.
T.ScrollBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 2
    visible: policy !== T.ScrollBar.AlwaysOff
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height

    contentItem: Rectangle {
        implicitWidth: control.interactive ? 7 : 3
        implicitHeight: control.interactive ? 7 : 3
        radius: width / 2
        color: Theme.ink
        opacity: control.policy === T.ScrollBar.AlwaysOn || (control.size < 1.0 && (control.active || control.hovered))
                 ? (control.pressed ? 0.5 : 0.3) : 0

        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
