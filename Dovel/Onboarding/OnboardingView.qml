import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The first run: welcome, pair a device, choose the tools. The content
// slides between the house pages and the tools page; the footer holds
// the primary button, the page dots, the back button and the website
// link. The steps themselves are OnboardingFlow's.
Item {
    id: root

    readonly property alias flow: steps
    // How long the page the automatic step brings takes no key, as a sheet
    // that opens by itself: a Return meant for "Continue" must not press
    // the next page's button.
    property int keyPauseMs: 1000
    readonly property bool keysPaused: keyPause.running
    readonly property bool steppedByItself: steps.steppedByItself

    onSteppedByItselfChanged: if (steppedByItself) keyPause.start()

    KeyPause {
        id: keyPause
        interval: root.keyPauseMs
    }

    // The last page: apply the chosen tools, then the window shows the root view.
    function finish() {
        const page = tools.item
        if (page && typeof page.applySelection === "function")
            page.applySelection()
        HubController.completeOnboarding()
    }

    OnboardingFlow {
        id: steps
        objectName: "onboarding-flow"
        toolsSelection: tools.item && typeof tools.item.selected === "string" ? tools.item.selected : ""
        onFinished: root.finish()
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: steps.advance()
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 36
        anchors.bottom: footer.top
        clip: true

        // Set on the flow's notice rather than bound: the tools page it
        // makes writes its choice into the flow, which notifies again.
        property bool toolsPhase: false

        Connections {
            target: steps
            function onChanged() { content.toolsPhase = steps.step === 2 }
        }

        HousePage {
            objectName: "house-page"
            flow: steps
            width: content.width
            height: content.height
            x: !content.toolsPhase ? 0 : (steps.forward ? -width : width)
            Behavior on x { NumberAnimation { duration: 450; easing.type: Easing.OutCubic } }
        }

        Loader {
            id: tools
            objectName: "tools-page"
            width: content.width
            height: content.height
            x: content.toolsPhase ? 0 : (steps.forward ? width : -width)
            active: content.toolsPhase
            // Built as a page of its own; without it the step stays empty.
            source: "ToolsPage.qml"
            Behavior on x { NumberAnimation { duration: 450; easing.type: Easing.OutCubic } }
        }
    }

    ColumnLayout {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.bottomMargin: 22
        spacing: 14

        Button {
            id: primary
            objectName: "primary-button"
            readonly property color tint: steps.primaryGreen ? Theme.greenFill : Theme.accentFill

            Layout.fillWidth: true
            Layout.preferredHeight: 40
            text: steps.primaryLabel
            enabled: steps.primaryEnabled
            onClicked: steps.advance()

            contentItem: Label {
                text: primary.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            background: Rectangle {
                radius: 10
                color: primary.tint
                opacity: primary.enabled ? (primary.down ? 0.85 : 1) : 0.4
                Behavior on color { ColorAnimation { duration: 500; easing.type: Easing.InOutQuad } }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 20

            PageDots {
                anchors.centerIn: parent
                count: 3
                index: steps.step
            }

            // A page back: a click, or Space, Return or Enter once Tab
            // reaches it; Alt+Left, or Backspace where no text field takes
            // it, from anywhere. Escape stays the key that answers a sheet.
            AbstractButton {
                id: back
                objectName: "back-button"
                anchors.left: parent.left
                anchors.leftMargin: -leftPadding
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 6
                rightPadding: 6
                text: "‹"
                opacity: steps.backAvailable ? 1 : 0
                enabled: steps.backAvailable
                // A click goes back without taking the keys from the page.
                focusPolicy: Qt.TabFocus
                Accessible.name: qsTr("Back")
                onClicked: steps.goBack()

                ControlKeys {}

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                contentItem: Label {
                    text: back.text
                    color: Theme.muted
                    font.pixelSize: 22
                }
                background: null

                FocusRing {}
            }
            Shortcut {
                sequences: ["Alt+Left", "Backspace"]
                enabled: steps.backAvailable
                autoRepeat: false
                onActivated: steps.goBack()
            }

            ExternalLink {
                objectName: "website-link"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: steps.showsWebsiteLink
                title: qsTr("Visit Website")
                url: "https://dovel.xyz/"
            }
        }
    }
}
