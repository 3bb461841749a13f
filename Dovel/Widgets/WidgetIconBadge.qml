import QtQuick
import QtQuick.Controls
import Dovel

// A widget's icon in 24 points: a symbol of the icon set, an emoji, or the
// widget's own PNG (decoded off the GUI thread, with limits); a PNG that is
// loading, missing or unusable shows "photo", no icon "square.dashed".
Item {
    id: badge

    property string widgetId
    property var iconKind
    property var iconValue
    readonly property string shows: {
        if (iconKind === "sfSymbol") return "symbol"
        if (iconKind === "emoji") return "emoji"
        // An unusable PNG comes as one clear pixel (WidgetIconProvider::noPicture).
        if (iconKind === "png") return png.status === Image.Ready && png.implicitWidth > 1 ? "png" : "photo"
        return "none"
    }

    width: 24
    height: 24

    SymbolIcon {
        anchors.centerIn: parent
        visible: badge.shows === "none" || badge.shows === "photo"
        name: badge.shows === "photo" ? "photo" : "square.dashed"
        size: 14
        tint: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.6)
    }
    SymbolIcon {
        anchors.centerIn: parent
        visible: badge.shows === "symbol"
        name: visible ? String(badge.iconValue) : ""
        size: 16
        tint: Theme.muted
    }
    Label {
        anchors.centerIn: parent
        visible: badge.shows === "emoji"
        text: visible ? String(badge.iconValue) : ""
        textFormat: Text.PlainText
        font.pixelSize: 17
        color: Theme.ink
    }
    Image {
        id: png
        anchors.fill: parent
        anchors.margins: 2
        visible: badge.shows === "png"
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectFit
        smooth: true
        sourceSize: Qt.size(48, 48)
        source: badge.iconKind === "png" ? Widgets.iconSource(badge.widgetId, String(badge.iconValue)) : ""
    }
}
