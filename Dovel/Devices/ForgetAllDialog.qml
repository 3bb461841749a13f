import QtQuick
import QtQuick.Controls
import Dovel

// The one confirmation before devices are forgotten: all of them at once.
Dialog {
    id: dialog

    title: qsTr("Forget all paired devices?")
    modal: true
    focus: true
    // Each showing starts with no button under the keys, as the first did.
    onOpened: contentItem.forceActiveFocus()
    anchors.centerIn: Overlay.overlay
    width: 320
    closePolicy: Popup.CloseOnEscape

    Label {
        width: parent.width
        wrapMode: Text.Wrap
        text: qsTr("Every paired device will be disconnected and must scan the QR code again to reconnect.")
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancelForgetAll"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirmForgetAll"
            text: qsTr("Forget all")
            palette.buttonText: Theme.accentText
            // The affirmative answer: it accepts, and sits on the right.
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: Devices.forgetAllDevices()
}
