import QtQuick
import Dovel
import "Scene.js" as Scene

// The gallery worked from the keyboard: Tab has reached the second card's
// Add, which shows the ring.
WidgetGallery {
    id: gallery

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(Scene.named(gallery, "card-system"), "add").forceActiveFocus(Qt.TabFocusReason)
    }
}
