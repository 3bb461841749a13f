import QtQuick
import QtQuick.Controls
import Dovel

// A link to an outside page: the title and an arrow in the accent colour,
// underlined while the pointer is over it. A click hands the address to
// the desktop's browser and does nothing else.
Item {
    id: root

    property string title
    property url url
    readonly property bool hover: area.containsMouse

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Row {
        id: label
        spacing: 4

        Repeater {
            model: [root.title, "↗"]

            Label {
                required property string modelData
                anchors.verticalCenter: parent.verticalCenter
                text: modelData
                textFormat: Text.PlainText
                color: Theme.accentText
                font.weight: Font.Medium
                font.underline: root.hover
            }
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: Qt.openUrlExternally(root.url)
    }
}
