import QtQuick
import Dovel

// The panel behind cards, rows and panels: a translucent fill (or, when
// flat, a faint ink wash) under a thin veil of bgLight, both rounded.
Item {
    property real cornerRadius: 12
    property bool flat: false

    Rectangle {
        anchors.fill: parent
        radius: parent.cornerRadius
        color: parent.flat ? Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.06) : Theme.material
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.cornerRadius
        color: Qt.rgba(Theme.bgLight.r, Theme.bgLight.g, Theme.bgLight.b, 0.08)
    }
}
