import QtQuick
import Dovel

// The gallery on its Built-in tab.
WidgetGallery {}
