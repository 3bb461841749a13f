import QtQuick
import QtQuick.Controls
import Dovel

// The pairing sheet: the pairing panel in a 372 × 460 sheet. While no
// device is paired it cannot be closed (no "Done", Escape does nothing);
// afterwards "Done", Return and Escape close it.
Popup {
    id: sheet

    readonly property bool anyPaired: Devices.pairedDevices.count > 0
    // Another sheet is over this one and takes the keys.
    property bool covered: false

    signal doneRequested()

    // Not modal: the root view dims and blocks what lies behind it, below
    // the header, so the window can still be moved and closed.
    modal: false
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 372
    height: 460
    padding: 0
    closePolicy: anyPaired ? Popup.CloseOnEscape : Popup.NoAutoClose

    background: Rectangle {
        radius: 12
        color: Theme.bg
        border.width: 1
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.12)
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: sheet.anyPaired ? done.height + 16 : 0
            visible: sheet.anyPaired

            Button {
                id: done
                objectName: "pairingDone"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: 16
                anchors.topMargin: 16
                text: qsTr("Done")
                highlighted: true
                onClicked: sheet.doneRequested()
            }
        }
        Loader {
            id: panel
            objectName: "pairingPanel"
            width: parent.width
            height: parent.height - y
            source: "PairingPanel.qml"
        }
    }

    // The panel is built beside this sheet, so it is told its headline once loaded.
    Binding {
        target: panel.item
        property: "headline"
        value: sheet.anyPaired ? qsTr("Pair another device") : qsTr("Pair your iPhone or iPad")
        when: panel.status === Loader.Ready
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && sheet.anyPaired && !sheet.covered
        onActivated: sheet.doneRequested()
    }
}
