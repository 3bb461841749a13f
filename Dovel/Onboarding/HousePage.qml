import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The welcome and pairing pages, one layout: a title, the birdhouse (the
// code only on the pairing page) and a short text. The two slots keep
// fixed heights so the birdhouse stays put whatever the words are; their
// words cross-fade when the page changes.
Item {
    id: root

    required property OnboardingFlow flow

    ListenProblemText {
        id: problemText
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 18

        Item { Layout.fillHeight: true }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 44

            StepFadeLabel {
                objectName: "house-title"
                anchors.fill: parent
                centered: true
                key: root.flow.step
                text: root.flow.title
                color: Theme.ink
                pixelSize: root.flow.step === 0 ? 26 : 19
                weight: Font.DemiBold
            }
        }

        Birdhouse {
            Layout.alignment: Qt.AlignHCenter
            size: 260
            // A code only while the hub listens: a device would reach nothing, or another program.
            qrSource: HubController.listening ? Pairing.qrImageSource : ""
            showsQR: root.flow.step === 1
            success: root.flow.showPaired
            duration: root.flow.showPaired ? 500 : 400
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 84

            StepFadeLabel {
                objectName: "house-text"
                anchors.fill: parent
                key: root.flow.step
                readonly property bool problem: root.flow.step === 1 && problemText.text !== ""
                text: problem ? ViewText.lastWordsJoined(problemText.text) : root.flow.text
                textFormat: Text.StyledText
                textWidth: root.flow.textNarrow || problem ? 300 : -1
                color: Theme.muted
                pixelSize: root.flow.textCaption ? 11 : 13
            }
        }

        Item { Layout.fillHeight: true }
    }
}
