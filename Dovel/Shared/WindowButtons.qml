import QtQuick
import QtQuick.Controls
import Dovel

// Close and minimise for a window without a title bar. Closing hides the
// window; the hub keeps serving and the tray opens it again.
Row {
    spacing: 8

    Repeater {
        model: [
            { label: "×", name: qsTr("Close"), close: true },
            { label: "–", name: qsTr("Minimise"), close: false }
        ]

        RoundButton {
            required property var modelData
            objectName: modelData.close ? "closeWindow" : "minimiseWindow"
            width: 18
            height: 18
            padding: 0
            flat: true
            text: modelData.label
            font.pixelSize: 13
            palette.buttonText: Theme.muted
            Accessible.name: modelData.name
            onClicked: modelData.close ? Window.window.close() : Window.window.showMinimized()
        }
    }
}
