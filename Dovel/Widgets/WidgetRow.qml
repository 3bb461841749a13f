import QtQuick
import QtQuick.Controls
import Dovel

// One installed widget: its icon, name and date of publishing, and a check
// in the tint of every device that shows it. A click, or Space or Return
// while it holds the keyboard, shows it on every connected device; a
// secondary click, the Menu key or Shift+F10 asks for its menu.
KeyCard {
    id: row

    required property string widgetId
    required property string name
    required property var publishedAt
    required property var iconKind
    required property var iconValue
    readonly property bool hovering: hover.hovered
    // The tints of the devices showing it, in strip order.
    readonly property var activeColors: Devices.tintsShowing[widgetId] ?? []

    signal menuRequested(real x, real y)

    implicitHeight: card.height
    transformOrigin: Item.Top
    height: implicitHeight
    face: card
    cornerRadius: 12
    onPressedByKey: Devices.openWidget(row.widgetId)
    onMenuByKey: menuRequested(card.x + card.width / 2, card.y + card.height / 2)

    Item {
        id: card
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        // Taken from the texts and the badge, which know their sizes at
        // once, not from the positioners around them, which learn theirs a
        // frame later: the list places the next row by this height as soon
        // as a row comes, and a row that grew afterwards would sit too close.
        height: Math.max(24, nameLabel.implicitHeight + 2 + dateLabel.implicitHeight) + 20

        PanelShadow {
            anchors.fill: parent
            anchors.margins: -blur
            cornerRadius: 12
            blur: 8
            offsetY: 3
            color: Qt.rgba(0, 0, 0, 0.22)
        }
        WoodGlass {
            anchors.fill: parent
            cornerRadius: 12
            flat: false
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.14)
        }

        Row {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            WidgetIconBadge {
                objectName: "badge"
                anchors.verticalCenter: parent.verticalCenter
                widgetId: row.widgetId
                iconKind: row.iconKind
                iconValue: row.iconValue
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: content.width - 24 - 20 - Math.max(20, checks.implicitWidth) - 8
                spacing: 2

                Label {
                    id: nameLabel
                    objectName: "name"
                    width: parent.width
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.ink
                    font.pixelSize: 14
                }
                Label {
                    id: dateLabel
                    objectName: "date"
                    width: parent.width
                    text: ViewText.published(row.publishedAt)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.muted
                    font.pixelSize: 11
                }
            }
            Item {
                width: 8
                height: 1
            }
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(20, checks.implicitWidth)
                height: 20

                Row {
                    id: checks
                    objectName: "checks"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3

                    Repeater {
                        model: row.activeColors

                        SymbolIcon {
                            required property var modelData
                            name: "checkmark.circle.fill"
                            size: 16
                            tint: modelData
                        }
                    }
                }
                SymbolIcon {
                    objectName: "play"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.activeColors.length === 0 && row.hovering
                    name: "play.circle.fill"
                    size: 15
                    tint: Theme.accent
                    opacity: 0.85
                }
            }
        }

        HoverHandler {
            id: hover
        }
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: Devices.openWidget(row.widgetId)
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: eventPoint => {
                const at = card.mapToItem(row, eventPoint.position.x, eventPoint.position.y)
                row.menuRequested(at.x, at.y)
            }
        }
    }
}
