import QtQuick
import Dovel
import "Scene.js" as Scene

// The consent sheet holding the keys as the main window presents it, for
// a shot worked by the keyboard alone (the screenshot tool's --keys).
Item {
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
    }
    ConsentSheet {
        id: sheet
        anchors.centerIn: parent
    }
    Component.onCompleted: Scene.first(sheet, each => each.showAllStops !== undefined).forceActiveFocus()
}
