import QtQuick
import QtQuick.Controls
import Dovel

// The actions of a built-in before it is added: the consent body for the
// row, open while `row` is set and closed only by its two answers.
Popup {
    id: sheet

    property var row: null

    signal allowed(var row)
    signal declined()

    objectName: "actionPreview"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    // Each showing starts with no button under the keys, as the first did.
    onOpened: contentItem.forceActiveFocus()
    closePolicy: Popup.NoAutoClose
    // Opened and closed from `row`: a binding on visible would not survive close().
    onRowChanged: row !== null ? open() : close()
    Component.onCompleted: if (row !== null) open()
    padding: 0

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
    }
    background: DovelBackground {
        radius: 12
        border.width: 1
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.14)
    }
    contentItem: ConsentSheetContent {
        name: sheet.row ? sheet.row.name : ""
        actions: sheet.row ? sheet.row.previewActions : []
        showing: sheet.row ? sheet.row.showing : null
        onApprove: sheet.allowed(sheet.row)
        onDecline: sheet.declined()
    }
}
