import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// One built-in in the gallery: its icon, name and subtitle, and Update,
// a check mark or Add. Installed and up to date, it is dimmed.
GalleryCard {
    id: card

    required property string slug
    required property string name
    required property string icon
    required property string cardSubtitle
    required property bool installed
    required property bool hasUpdate
    readonly property string action: GalleryRules.cardAction(installed, hasUpdate)

    // Its button that Tab reaches now, if any; the one of them that holds the keys.
    readonly property Item keyButton: addButton.visible && addButton.enabled ? addButton
                                      : updateButton.visible ? updateButton : null
    readonly property Item keysHolder: addButton.activeFocus ? addButton : updateButton.activeFocus ? updateButton : null

    signal addClicked()
    signal updateClicked()

    objectName: "card-" + slug
    opacity: action === "installed" ? 0.6 : 1

    RowLayout {
        width: parent.width
        spacing: 12

        GalleryIcon {
            iconKind: "sfSymbol"
            iconValue: card.icon
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.ink
                font.pixelSize: 14
            }
            Label {
                Layout.fillWidth: true
                text: card.cardSubtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                color: Theme.muted
                font.pixelSize: 11
            }
        }
        GalleryTextButton {
            id: updateButton
            objectName: "update"
            visible: card.action === "update"
            text: qsTr("Update")
            onClicked: card.updateClicked()
        }
        SymbolMark {
            objectName: "installedMark"
            visible: card.action === "installed"
            implicitWidth: 16
            implicitHeight: 16
            symbol: "checkmark.circle.fill"
            color: Theme.green
        }
        GalleryTextButton {
            id: addButton
            objectName: "add"
            visible: card.action === "add"
            enabled: GalleryRules.addEnabled(Widgets.widgets.count)
            text: qsTr("Add")
            onClicked: card.addClicked()
        }
    }
}
