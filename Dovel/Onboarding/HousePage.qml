import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The welcome and pairing pages, one layout: a title, the birdhouse (the
// code only on the pairing page) and a short text. The two slots keep
// fixed heights so the birdhouse stays put whatever the words are.
Item {
    id: root

    required property OnboardingFlow flow

    ColumnLayout {
        anchors.fill: parent
        spacing: 18

        Item { Layout.fillHeight: true }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 44

            Label {
                objectName: "house-title"
                anchors.centerIn: parent
                text: root.flow.title
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: root.flow.step === 0 ? 26 : 19
                font.weight: Font.DemiBold
            }
        }

        Birdhouse {
            Layout.alignment: Qt.AlignHCenter
            size: 260
            qrSource: Pairing.qrImageSource
            showsQR: root.flow.step === 1
            success: root.flow.showPaired
            duration: root.flow.showPaired ? 500 : 400
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 84

            Label {
                objectName: "house-text"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                width: root.flow.textNarrow ? Math.min(300, parent.width) : parent.width
                text: root.flow.text
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.muted
                font.pixelSize: root.flow.textCaption ? 11 : 13
            }
        }

        Item { Layout.fillHeight: true }
    }
}
