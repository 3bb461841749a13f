import QtQuick
import QtQuick.Controls
import Dovel

// A link to an outside page: the title and an arrow in the accent colour,
// underlined while the pointer is over it. Tab reaches it with the ring;
// a click, Space, Return or Enter hands the address to the desktop's
// browser and does nothing else.
AbstractButton {
    id: root

    property string title
    property url url
    readonly property bool hover: hovered

    hoverEnabled: true
    // A click opens the page without taking the keys from the view.
    focusPolicy: Qt.TabFocus
    padding: 0
    Accessible.role: Accessible.Link
    Accessible.name: title
    onClicked: Qt.openUrlExternally(root.url)

    ControlKeys {}

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    contentItem: Row {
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

    background: null

    // Well off the letters, which sit at the control's edge so that the
    // link lines up with the text around it.
    FocusRing {
        gap: 5
        radius: 8
    }
}
