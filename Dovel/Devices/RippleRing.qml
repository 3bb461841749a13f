import QtQuick

// One ring spreading from behind a bird: 32 points across, it grows from
// 0.6 to 2.4 times that while fading from 60 % to nothing.
Rectangle {
    id: ring

    property color tint
    property bool expanded: false

    objectName: "ring"

    width: 32
    height: 32
    radius: 16
    color: "transparent"
    border.color: tint
    border.width: 4 / 3
    scale: expanded ? 2.4 : 0.6
    opacity: expanded ? 0 : 0.6

    Behavior on scale {
        NumberAnimation { duration: 620; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.7, 0.25, 1.0, 1, 1] }
    }
    Behavior on opacity {
        NumberAnimation { duration: 620; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.7, 0.25, 1.0, 1, 1] }
    }

    Component.onCompleted: expanded = true
}
