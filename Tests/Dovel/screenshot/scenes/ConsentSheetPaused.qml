import QtQuick
import Dovel

// The consent sheet just after it opened by itself: its answers wait, dimmed,
// until it takes keys.
Item {
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
    }
    ConsentSheet {
        anchors.centerIn: parent
        keyPauseMs: 3600000
    }
}
