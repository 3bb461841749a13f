import QtQuick
import QtQuick.Controls
import Dovel

// The tools page's tabs: equal cells on a glass bar, the chosen one on an
// accent pill that slides to the next choice. Tab reaches each with the
// ring; Space, Return and Enter choose it.
Item {
    id: root

    property var tabs: []
    property string selected
    signal chosen(string tabId)

    readonly property int selectedIndex: tabs.findIndex(tab => tab.id === selected)

    implicitHeight: cells.cellHeight + 8

    FontMetrics {
        id: metrics
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    WoodGlass {
        anchors.fill: parent
        cornerRadius: 10
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }

    Item {
        id: cells
        anchors.fill: parent
        anchors.margins: 4

        readonly property real cellWidth: root.tabs.length > 0 ? (width - 4 * (root.tabs.length - 1)) / root.tabs.length : 0
        readonly property real cellHeight: Math.ceil(metrics.height) + 12

        Rectangle {
            objectName: "tools-pill"
            visible: root.selectedIndex >= 0
            x: Math.max(0, root.selectedIndex) * (cells.cellWidth + 4)
            width: cells.cellWidth
            height: cells.height
            radius: 7
            color: Theme.accentFill

            Behavior on x {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
        }

        Row {
            spacing: 4

            Repeater {
                model: root.tabs

                AbstractButton {
                    id: tab
                    required property var modelData
                    readonly property bool current: modelData.id === root.selected

                    objectName: "tools-tab-" + modelData.id
                    width: cells.cellWidth
                    height: cells.height
                    text: modelData.title
                    // Tab reaches it; a click chooses without taking the keys
                    // from the page, whose Return stays the page's own.
                    focusPolicy: Qt.TabFocus
                    Accessible.role: Accessible.PageTab
                    Accessible.checked: current
                    onClicked: root.chosen(modelData.id)

                    ControlKeys {}

                    contentItem: Label {
                        leftPadding: 4
                        rightPadding: 4
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: tab.text
                        textFormat: Text.PlainText
                        color: tab.current ? "white" : Theme.ink
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 10
                        elide: Text.ElideRight
                        maximumLineCount: 1

                        Behavior on color {
                            ColorAnimation { duration: 200 }
                        }
                    }
                    background: null

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                    // Off the chosen tab's pill, as every ring stands off its
                    // control; hugging any other cell, which may stand 4 from
                    // that pill.
                    FocusRing {
                        gap: tab.current ? 2 : 0
                        radius: 7 + gap + border.width
                    }
                }
            }
        }
    }
}
