import QtQuick
import Dovel

// The consent sheet as the main window presents it, over a dimmed window.
Item {
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
    }
    ConsentSheet {
        anchors.centerIn: parent
    }
}
