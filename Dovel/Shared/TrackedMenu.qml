import QtQuick
import QtQuick.Controls
import Dovel

// A menu that counts itself in the MenuTracker while it is open, so that
// the device tiles hold their pulses meanwhile. Every menu of the main
// window is one of these.
Menu {
    id: menu

    property bool counted: false

    onAboutToShow: {
        if (counted) return
        counted = true
        MenuTracker.began()
    }
    onAboutToHide: {
        if (!counted) return
        counted = false
        MenuTracker.ended()
    }
    Component.onDestruction: {
        if (counted) MenuTracker.ended()
    }
}
