import QtQuick
import QtQuick.Controls

// A menu item that is there only while `shown`. Hidden, it takes no room
// and no keys: the menu's arrows pass over an item that is not enabled, as
// the eye passes over one it cannot see.
MenuItem {
    property bool shown: true

    visible: shown
    enabled: shown
    height: shown ? implicitHeight : 0
}
