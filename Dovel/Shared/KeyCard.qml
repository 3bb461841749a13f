import QtQuick
import Dovel

// A card of the main window that Tab reaches (a device tile, the add tile,
// a widget row): while it holds the keyboard the ring goes around `face`;
// Space, Return and Enter press it, and the Menu key or Shift+F10 asks for
// its menu, as a secondary click does.
Item {
    id: keyCard

    // What the ring goes around, and that one's corner radius.
    property Item face: keyCard
    property real cornerRadius: 14

    signal pressedByKey()
    signal menuByKey()

    function presses(event) {
        return event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    }
    function opensMenu(event) {
        return event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
    }

    activeFocusOnTab: true

    // As a button does: a sheet's default answer never takes these from the card.
    Keys.onShortcutOverride: event => event.accepted = presses(event)
    Keys.onPressed: event => {
        if (presses(event)) {
            event.accepted = true
            keyCard.pressedByKey()
        } else if (opensMenu(event)) {
            event.accepted = true
            keyCard.menuByKey()
        }
    }

    FocusRing {
        parent: keyCard.face
        visible: keyCard.activeFocus
        radius: keyCard.cornerRadius + gap + border.width
    }
}
