import QtQuick

// The small strokes of a menu item: a check mark or a submenu's chevron,
// drawn in the item's text colour.
Canvas {
    property color color
    property bool chevron: false

    implicitWidth: chevron ? 8 : 12
    implicitHeight: 12
    onColorChanged: requestPaint()
    onPaint: {
        const context = getContext("2d")
        context.reset()
        context.strokeStyle = color
        context.lineWidth = 1.6
        context.lineCap = "round"
        context.lineJoin = "round"
        context.beginPath()
        if (chevron) {
            context.moveTo(2, 2.5)
            context.lineTo(6, 6)
            context.lineTo(2, 9.5)
        } else {
            context.moveTo(1.5, 6.5)
            context.lineTo(4.5, 9.5)
            context.lineTo(10.5, 2.5)
        }
        context.stroke()
    }
}
