import QtQuick
import Dovel
import "Scene.js" as Scene

// "Update" on a built-in whose installed copy differs from its template.
WidgetGallery {
    id: gallery

    Timer {
        interval: 100
        running: true
        onTriggered: Scene.named(gallery, "card-system").updateClicked()
    }
}
