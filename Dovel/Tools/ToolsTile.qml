import QtQuick
import Dovel

// A picture tile of the tools panel: a mark on a dark rounded square,
// drawn alike in both looks. A new mark crossfades in.
Rectangle {
    id: root

    property string mark
    property color markColor: Qt.rgba(1, 1, 1, 0.92)

    width: 72
    height: 72
    radius: 16
    color: Theme.bgDark
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)

    ToolMark {
        id: picture
        anchors.centerIn: parent
        width: 40
        height: 40
        mark: root.mark
        color: root.markColor

        Behavior on mark {
            SequentialAnimation {
                NumberAnimation { target: picture; property: "opacity"; to: 0; duration: 100 }
                PropertyAction {}
                NumberAnimation { target: picture; property: "opacity"; to: 1; duration: 100 }
            }
        }
    }
}
