import QtQuick
import QtQuick.Controls
import Dovel

// The gallery's tab picker: a button per tab on a glass panel, the accent
// pill gliding behind the selected one. Choosing the selected tab again
// changes nothing. Tab reaches the picker as one stop, ringing the chosen
// tab; Left and Right choose the tab beside it, Space (Return, Enter) the
// next one, once the key is let go.
Item {
    id: picker

    // Each {key, label}, in order.
    property var tabs: [{key: "builtIn", label: "Built-in"}, {key: "custom", label: "Custom"}]
    property string current: "builtIn"
    // Space went down on it and is not let go yet.
    property bool spaceDown: false

    signal chosen(string key)

    // Chooses the tab `by` places from the current one, round the ends when `wrap`.
    function step(by, wrap) {
        const at = tabs.findIndex(tab => tab.key === current)
        let next = at + by
        if (wrap) next = (next + tabs.length) % tabs.length
        if (next >= 0 && next < tabs.length && next !== at) chosen(tabs[next].key)
    }

    implicitWidth: buttons.implicitWidth + 8
    implicitHeight: buttons.implicitHeight + 8
    activeFocusOnTab: true
    onActiveFocusChanged: if (!activeFocus) spaceDown = false
    Accessible.role: Accessible.PageTabList

    Keys.onLeftPressed: step(-1, false)
    Keys.onRightPressed: step(1, false)
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Space) return
        event.accepted = true
        spaceDown = true
    }
    // Only the press it saw: a key let go here after it went down elsewhere chooses nothing.
    Keys.onReleased: event => {
        if (event.key !== Qt.Key_Space || !spaceDown) return
        event.accepted = true
        spaceDown = false
        step(1, true)
    }

    // Return and Enter as Space; a held key presses once.
    ControlKeys {}

    WoodGlass {
        anchors.fill: parent
        cornerRadius: 10
    }
    Rectangle {
        id: pill
        readonly property Item selected: {
            for (let i = 0; i < buttonRepeater.count; ++i) {
                const item = buttonRepeater.itemAt(i);
                if (item && item.key === picker.current) return item;
            }
            return null;
        }
        visible: selected !== null
        x: buttons.x + (selected ? selected.x : 0)
        y: buttons.y
        width: selected ? selected.width : 0
        height: buttons.height
        radius: 7
        color: Theme.accentFill

        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        FocusRing {
            visible: picker.activeFocus
            radius: pill.radius + gap + border.width
        }
    }
    Row {
        id: buttons
        x: 4
        y: 4
        spacing: 4

        Repeater {
            id: buttonRepeater
            model: picker.tabs

            Label {
                required property var modelData
                readonly property string key: modelData.key

                objectName: "tab-" + key
                text: modelData.label
                textFormat: Text.PlainText
                leftPadding: 12
                rightPadding: 12
                topPadding: 4
                bottomPadding: 4
                color: key === picker.current ? "white" : Theme.ink
                font.pixelSize: 13
                font.weight: Font.Medium

                MouseArea {
                    anchors.fill: parent
                    onClicked: if (parent.key !== picker.current) picker.chosen(parent.key)
                }
            }
        }
    }
}
