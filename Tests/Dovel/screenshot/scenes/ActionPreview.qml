import QtQuick
import Dovel
import "Scene.js" as Scene

// "Add" on a built-in with actions: the gallery previews them first.
WidgetGallery {
    id: gallery

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(gallery, "card-app-launcher").addClicked()
    }
}
