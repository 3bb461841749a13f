import QtQuick
import QtQuick.Controls
import Dovel

// The gallery's tab picker: a button per tab on a glass panel, the accent
// pill gliding behind the selected one. Choosing the selected tab again
// changes nothing.
Item {
    id: picker

    // Each {key, label}, in order.
    property var tabs: [{key: "builtIn", label: "Built-in"}, {key: "custom", label: "Custom"}]
    property string current: "builtIn"

    signal chosen(string key)

    implicitWidth: buttons.implicitWidth + 8
    implicitHeight: buttons.implicitHeight + 8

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
