import QtQuick
import QtQuick.Controls
import Dovel

// The one-time hint under the settings menu: a dimmed window that takes
// every click below the header, and an accent bubble whose "Got it"
// dismisses it for good. The header's window buttons and drag area stay
// usable; whoever shows the hint keeps its menu shut. "Got it" holds the
// keyboard while the hint shows, so Tab never lands on what the dimming
// covers; whoever shows it hands the keys on once it is dismissed.
Item {
    id: hint

    property bool shown: false
    // The header's height: clicks there pass through the dimming.
    property real clearHeight: 0

    signal dismissed()

    visible: opacity > 0
    opacity: shown ? 1 : 0

    onShownChanged: if (shown) gotIt.forceActiveFocus(); else gotIt.focus = false
    Component.onCompleted: if (shown) gotIt.forceActiveFocus()

    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)

        MouseArea {
            anchors.fill: parent
            anchors.topMargin: hint.clearHeight
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }
    }

    Item {
        id: bubble
        objectName: "hintBubble"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 42
        anchors.rightMargin: 14
        width: 252
        height: column.implicitHeight + 20 + 12
        transformOrigin: Item.TopRight
        scale: hint.shown ? 1 : 0.9

        Behavior on scale { NumberAnimation { duration: 300; easing.type: Easing.OutBack } }

        Rectangle {
            anchors.fill: shape
            anchors.topMargin: 12
            anchors.bottomMargin: -4
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.12)
        }
        TooltipBubble {
            id: shape
            anchors.fill: parent
            corner: 12
            caretWidth: 18
            caretInsetFromTrailing: 28
            color: Theme.accentFill
        }

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.topMargin: 20
            spacing: 7

            Label {
                width: parent.width
                wrapMode: Text.Wrap
                text: qsTr("You're all set 🎉")
                color: "white"
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Label {
                width: parent.width
                wrapMode: Text.Wrap
                text: ViewText.lastWordsJoined(qsTr("Add more widgets from this menu."))
                textFormat: Text.StyledText
                color: Qt.rgba(1, 1, 1, 0.9)
                font.pixelSize: 13
            }
            AbstractButton {
                id: gotIt
                objectName: "gotIt"
                // Room between the ring and the letters, which stay in line
                // with the texts above.
                horizontalPadding: 7
                topPadding: 4
                bottomPadding: 3
                x: -horizontalPadding
                focusPolicy: Qt.StrongFocus
                // Return and Enter press it as Space does; Tab stays on it.
                Keys.onTabPressed: event => event.accepted = hint.shown
                Keys.onBacktabPressed: event => event.accepted = hint.shown

                ControlKeys {}
                FocusRing {
                    border.color: "white"
                    radius: 8
                }
                contentItem: Label {
                    text: qsTr("Got it")
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                onClicked: hint.dismissed()
            }
        }
    }
}
