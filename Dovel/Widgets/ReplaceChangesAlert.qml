import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// Asks before an update replaces edits made to an installed built-in.
// Open while `row` is set; "Update" reports `confirmed`, and any way of
// closing it reports `dismissed`.
Popup {
    id: alert

    property var row: null

    signal confirmed(var row)
    signal dismissed()

    objectName: "replaceChanges"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 320
    modal: true
    focus: true
    // Each showing starts with no button under the keys, as the first did.
    onOpened: contentItem.forceActiveFocus()
    // Opened and closed from `row`: a binding on visible would not survive close().
    onRowChanged: row !== null ? open() : close()
    Component.onCompleted: if (row !== null) open()
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onClosed: dismissed()

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
    }
    background: Rectangle {
        radius: 12
        color: Theme.bg
        border.width: 1
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.14)
    }
    contentItem: ColumnLayout {
        spacing: 10

        Label {
            Layout.fillWidth: true
            text: qsTr("Replace your changes to “%1”?").arg(alert.row ? alert.row.name : "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.ink
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("This widget was edited after it was installed. Updating replaces those edits with the new "
                       + "built-in — they stay in the widget's version history, so you can flip back from the device.")
            wrapMode: Text.Wrap
            color: Theme.muted
            font.pixelSize: 12
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 8

            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancel"
                text: qsTr("Cancel")
                onClicked: alert.close()
            }
            Button {
                objectName: "confirmUpdate"
                text: qsTr("Update")
                palette.buttonText: Theme.accentText
                onClicked: {
                    const row = alert.row;
                    alert.confirmed(row);
                    alert.close();
                }
            }
        }
    }
}
