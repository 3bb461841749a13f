import QtQuick
import QtQuick.Controls
import Dovel

// Close and minimise for a window without a title bar. Closing hides the
// window; the hub keeps serving and the tray opens it again.
Row {
    spacing: 4

    Repeater {
        model: [
            { label: "×", name: qsTr("Close"), close: true },
            { label: "–", name: qsTr("Minimise"), close: false }
        ]

        RoundButton {
            required property var modelData
            objectName: modelData.close ? "closeWindow" : "minimiseWindow"
            width: 26
            height: 26
            padding: 0
            flat: true
            text: modelData.label
            font.pixelSize: 16
            palette.buttonText: hovered ? Theme.ink : Theme.muted
            Accessible.name: modelData.name
            onClicked: modelData.close ? Window.window.close() : Window.window.showMinimized()
        }
    }
}
