import QtQuick
import Dovel

// One dot per page; the current page's dot is wide and in the accent
// colour, and slides to its new place when the page changes. An index out
// of range leaves every dot inactive.
Row {
    id: root

    property int count: 0
    property int index: 0

    spacing: 6

    Repeater {
        model: Math.max(0, root.count)

        Rectangle {
            required property int index
            readonly property bool current: index === root.index

            anchors.verticalCenter: parent.verticalCenter
            width: current ? 18 : 6
            height: 6
            radius: 3
            color: current ? Theme.accent : Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.4)

            Behavior on width {
                NumberAnimation { duration: 350; easing.type: Easing.OutBack; easing.overshoot: 0.8 }
            }
            Behavior on color {
                ColorAnimation { duration: 350 }
            }
        }
    }
}
