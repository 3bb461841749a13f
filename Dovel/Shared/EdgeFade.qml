import QtQuick

// A band along the top of a scrolled area that fades what scrolls under it
// into `background`: opaque at its top edge, clear at its bottom. Turned by
// 180 degrees it fades a bottom edge. Shown while something lies beyond
// that edge.
Rectangle {
    id: fade

    property color background
    property bool shown: true

    height: 20
    visible: shown
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.rgba(fade.background.r, fade.background.g, fade.background.b, 1) }
        GradientStop { position: 1; color: Qt.rgba(fade.background.r, fade.background.g, fade.background.b, 0) }
    }
}
