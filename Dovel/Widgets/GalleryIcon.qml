import QtQuick
import Dovel

// A widget's icon in the gallery, 30 points wide: a built-in's symbol in
// the accent colour, or a published widget's badge. Drawn by the
// application's icon set and badge when they are there, as a neutral tile
// otherwise.
Item {
    id: icon

    property string iconKind
    property string iconValue
    property string widgetId
    // A built-in's symbol, drawn large in the accent colour.
    readonly property bool symbol: widgetId === "" && iconKind === "sfSymbol"

    implicitWidth: 30
    implicitHeight: 30

    Loader {
        id: drawn
        anchors.centerIn: parent
        source: icon.symbol ? "SymbolIcon.qml" : "WidgetIconBadge.qml"
    }
    Binding { target: drawn.item; property: "name"; value: icon.iconValue; when: icon.symbol && drawn.item !== null }
    Binding { target: drawn.item; property: "tint"; value: Theme.accent; when: icon.symbol && drawn.item !== null }
    Binding { target: drawn.item; property: "size"; value: 22; when: icon.symbol && drawn.item !== null }
    Binding { target: drawn.item; property: "iconKind"; value: icon.iconKind; when: !icon.symbol && drawn.item !== null }
    Binding { target: drawn.item; property: "iconValue"; value: icon.iconValue; when: !icon.symbol && drawn.item !== null }
    Binding { target: drawn.item; property: "widgetId"; value: icon.widgetId; when: !icon.symbol && drawn.item !== null }

    Rectangle {
        visible: drawn.status !== Loader.Ready
        anchors.centerIn: parent
        width: 22
        height: 22
        radius: 6
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
        border.width: 1
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45)
    }
}
