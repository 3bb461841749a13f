import QtQuick
import QtQuick.Controls

// A menu item whose text holds a name from outside ("Forget %1"): the name
// is cut short with an ellipsis where the whole text would run past the
// window, so that the menu stays inside the window and the rest of its
// text, its other entries and their arrows stay in view. The ellipsis
// stands in the name's middle: its start and its end both show, so two
// long names that part only at their ends part in the menu too.
OptionalMenuItem {
    id: item

    // The text, with "%1" where the name goes.
    property string format
    property string name
    // The name as the text holds it.
    readonly property string shortName: fitted.elidedText

    // The widest a menu can be is the window less its margins on both sides.
    readonly property real nameRoom: {
        if (!menu || Window.width <= 0) return Infinity
        return Window.width - 2 * menu.margins - menu.leftPadding - menu.rightPadding - leftPadding - rightPadding
               - Math.ceil(rest.advanceWidth) - 1
    }

    text: format.arg(shortName)

    TextMetrics {
        id: rest
        font: item.font
        text: item.format.arg("")
    }
    TextMetrics {
        id: fitted
        font: item.font
        text: item.name
        elide: isFinite(item.nameRoom) ? Text.ElideMiddle : Text.ElideNone
        elideWidth: Math.max(0, item.nameRoom)
    }
}
