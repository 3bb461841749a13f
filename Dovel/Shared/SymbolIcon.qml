import QtQuick
import Dovel

// One symbol of the application's icon set in one colour, `size` points
// square; names outside the set draw the neutral fallback.
Image {
    property string name
    property color tint: Theme.muted
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    fillMode: Image.PreserveAspectFit
    source: name.length > 0 ? Symbols.source(name, tint) : ""
}
