import QtQuick
import QtQuick.Controls
import Dovel

// "Rename display": opens holding the device's name; "Save" passes the text
// on as typed (the device service trims it and ignores a blank one).
Dialog {
    id: dialog

    property string deviceId

    function openFor(id, name) {
        deviceId = id
        field.text = name
        open()
        field.forceActiveFocus()
        field.selectAll()
    }

    title: qsTr("Rename display")
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 300
    closePolicy: Popup.CloseOnEscape

    TextField {
        id: field
        objectName: "renameField"
        width: parent.width
        placeholderText: qsTr("Name")
        onAccepted: dialog.accept()
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancelRename"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "saveRename"
            text: qsTr("Save")
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: Devices.renameDevice(deviceId, field.text)
    onClosed: deviceId = ""
}
