import QtQuick
import QtQuick.Controls
import Dovel

// The widget gallery window: opens at 460 × 560 and resizes within
// 420–620 × 420–900.
ApplicationWindow {
    id: window
    objectName: "dovel-gallery"
    title: qsTr("Widget Gallery")
    width: 460
    height: 560
    minimumWidth: 420
    maximumWidth: 620
    minimumHeight: 420
    maximumHeight: 900
    visible: false
    color: Theme.bg
    palette.highlight: Theme.accent

    background: DovelBackground {}

    WidgetGallery {
        id: gallery
        anchors.fill: parent
    }

    // Closed from the keys as well, for a desktop that draws it no title bar;
    // an open question takes Escape for itself.
    Shortcut {
        sequences: ["Ctrl+W", "Escape"]
        enabled: !gallery.asking
        onActivated: window.close()
    }
}
