import QtQuick
import Dovel

// A card of the main window that Tab reaches (a device tile, the add tile,
// a widget row): while it holds the keyboard the ring goes around `face`;
// Space, Return and Enter press it as a click does, once the key is let go,
// and the Menu key or Shift+F10 asks for its menu, as a secondary click does.
Item {
    id: keyCard

    // What the ring goes around, and that one's corner radius.
    property Item face: keyCard
    property real cornerRadius: 14
    // Space (or Return, or Enter) went down on it and is not let go yet.
    property bool keyDown: false

    signal pressedByKey()
    signal menuByKey()

    function opensMenu(event) {
        return event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
    }

    activeFocusOnTab: true
    onActiveFocusChanged: if (!activeFocus) keyDown = false

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space) {
            event.accepted = true
            keyDown = true
        } else if (opensMenu(event)) {
            event.accepted = true
            keyCard.menuByKey()
        }
    }
    // Only the press it saw: a key let go here after it went down elsewhere presses nothing.
    Keys.onReleased: event => {
        if (event.key !== Qt.Key_Space || !keyDown) return
        event.accepted = true
        keyDown = false
        keyCard.pressedByKey()
    }

    // Return and Enter as Space; a held key presses once.
    ControlKeys {}

    FocusRing {
        parent: keyCard.face
        visible: keyCard.activeFocus
        radius: keyCard.cornerRadius + gap + border.width
    }
}
