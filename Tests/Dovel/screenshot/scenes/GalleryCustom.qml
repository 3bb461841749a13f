import QtQuick
import Dovel

// The gallery on its Custom tab.
WidgetGallery {
    tab: "custom"
}
