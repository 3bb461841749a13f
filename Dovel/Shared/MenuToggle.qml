import QtQuick
import QtQuick.Controls

// A menu item with a check mark that always shows `on` (the service's
// state), never the last click: choosing it asks for the opposite through
// `chosen`, and the mark changes only when `on` does.
MenuItem {
    id: item

    property bool on: false

    signal chosen(bool wanted)

    checkable: true
    checked: on
    onTriggered: {
        const wanted = !on
        checked = Qt.binding(() => item.on)
        chosen(wanted)
    }
}
