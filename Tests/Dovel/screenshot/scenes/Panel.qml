import QtQuick
import QtQuick.Controls
import Dovel

// A glass panel and a flat one, each with a line of text.
Item {
    Column {
        anchors.centerIn: parent
        spacing: 24

        Repeater {
            model: [false, true]

            WoodGlass {
                required property bool modelData
                width: 340
                height: 120
                cornerRadius: 16
                flat: modelData

                Label {
                    anchors.centerIn: parent
                    text: parent.flat ? "Flat panel" : "Glass panel"
                    color: Theme.ink
                    font.pixelSize: 18
                }
            }
        }
    }
}
