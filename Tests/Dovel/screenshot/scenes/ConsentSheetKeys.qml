import QtQuick
import Dovel

// The consent sheet after Tab: "Allow" holds the keys and shows its ring.
Item {
    id: scene

    function named(item, name) {
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = named(item.children[i], name)
            if (found) return found
        }
        return null
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
    }
    ConsentSheet {
        id: sheet
        anchors.centerIn: parent
    }
    Timer {
        interval: 100
        running: true
        onTriggered: scene.named(sheet, "allow").forceActiveFocus(Qt.TabFocusReason)
    }
}
