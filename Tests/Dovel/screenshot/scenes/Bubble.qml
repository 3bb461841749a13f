import QtQuick
import QtQuick.Controls
import Dovel

// The first-widget hint's bubble: 252 × 100 in the accent colour.
Item {
    TooltipBubble {
        x: 84
        y: 120
        width: 252
        height: 100
        color: Theme.accent

        Label {
            anchors.fill: parent
            anchors.topMargin: 8 + 12
            anchors.margins: 12
            wrapMode: Text.Wrap
            color: "white"
            text: "Click a widget to show it on your devices."
        }
    }
}
