import QtQuick
import Dovel

// The full-window background: `bg` with the wood grain over it. A sheet
// gives it its host's corner radius.
Rectangle {
    color: Theme.bg

    WoodGrain {
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
        color: Theme.grain
        cornerRadius: parent.radius
    }
}
