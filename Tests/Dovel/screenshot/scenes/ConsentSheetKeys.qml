import QtQuick
import Dovel
import "Scene.js" as Scene

// The consent sheet after Tab: "Allow" holds the keys and shows its ring.
Item {
    id: scene

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
    }
    ConsentSheet {
        id: sheet
        anchors.centerIn: parent
    }
    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(sheet, "allow").forceActiveFocus(Qt.TabFocusReason)
    }
}
