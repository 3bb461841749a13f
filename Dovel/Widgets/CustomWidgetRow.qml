import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// One published widget on the gallery's Custom tab: its icon, name and
// where it came from, and Show, which opens it on every connected device.
GalleryCard {
    id: row

    required property string widgetId
    required property string name
    required property var iconKind
    required property var iconValue
    required property string sourceSubtitle

    objectName: "custom-" + widgetId

    RowLayout {
        width: parent.width
        spacing: 12

        GalleryIcon {
            iconKind: row.iconKind ?? ""
            iconValue: row.iconValue ?? ""
            widgetId: row.widgetId
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.ink
                font.pixelSize: 14
            }
            Label {
                Layout.fillWidth: true
                text: row.sourceSubtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                color: Theme.muted
                font.pixelSize: 11
            }
        }
        GalleryTextButton {
            objectName: "show"
            text: qsTr("Show")
            onClicked: Devices.openWidget(row.widgetId)
        }
    }
}
