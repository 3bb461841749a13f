import QtQuick
import Dovel
import "Scene.js" as Scene

// The consent sheet with the whole of a long command open over it, as
// "Show all" opens it, scrolled part of the way down.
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
        onTriggered: Scene.named(sheet, "showAll").clicked()
    }
}
