import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The pairing sheet's content: the code in the birdhouse (or why there is
// none yet), what to do with it, and a check mark once a device pairs
// while the panel is open. It decides nothing: the faces keep the code,
// the network flags, the devices and whether the hub is online current.
// While the hub is offline, or does not listen, no device can reach it, so
// the panel shows no code, and says what keeps it from listening.
Item {
    id: root

    property string headline: qsTr("Pair your iPhone or iPad")
    // What it shows, as the faces keep it.
    property string qrSource: Pairing.qrImageSource
    property bool hostAvailable: Pairing.pairingHostAvailable
    property bool tethered: Pairing.pairingHostTethered
    property bool online: HubController.online
    property bool listening: HubController.listening
    property var listenProblem: HubController.listenProblem
    property int pairedCount: Devices.pairedDevices.count

    readonly property bool showSuccess: watch.succeeded
    // "offline", "portInUse", "noNetwork", "waiting", "code" or "success".
    readonly property string panelState: showSuccess ? "success"
                                         : !online ? "offline"
                                         : problemText.text !== "" ? "portInUse"
                                         : qrSource !== "" && listening ? "code"
                                         : hostAvailable ? "waiting" : "noNetwork"

    implicitWidth: 288 + 48
    implicitHeight: column.implicitHeight

    ListenProblemText {
        id: problemText
        problem: root.listenProblem
    }

    // Counts from each time the panel comes on screen.
    PairingSuccessWatch {
        id: watch
        count: root.pairedCount
        shown: root.visible
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 18

        Item { Layout.fillHeight: true }

        Label {
            objectName: "panel-headline"
            Layout.alignment: Qt.AlignHCenter
            text: root.showSuccess ? qsTr("Device paired") : root.headline
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 19
            font.weight: Font.DemiBold
        }

        Birdhouse {
            Layout.alignment: Qt.AlignHCenter
            visible: root.panelState === "code" || root.panelState === "success"
            size: 288
            qrSource: root.qrSource
            showsQR: true
            success: root.showSuccess
        }

        Rectangle {
            objectName: "panel-placeholder"
            Layout.alignment: Qt.AlignHCenter
            visible: ["waiting", "noNetwork", "offline", "portInUse"].includes(root.panelState)
            width: 224
            // Grows with a card's words, so that its button stays inside.
            height: Math.max(224, root.panelState === "offline" ? offlineCard.height + 40
                                  : root.panelState === "portInUse" ? portCard.height + 40 : 0)
            radius: 16
            color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.06)

            BusyIndicator {
                anchors.centerIn: parent
                visible: root.panelState === "waiting"
                running: visible
                palette.dark: Theme.muted
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 20
                visible: root.panelState === "noNetwork"
                spacing: 12

                Item { Layout.fillHeight: true }
                // No network: a Wi-Fi fan struck through.
                Canvas {
                    Layout.alignment: Qt.AlignHCenter
                    width: 40
                    height: 34
                    onPaint: {
                        const context = getContext("2d")
                        context.reset()
                        context.strokeStyle = Theme.muted
                        context.lineWidth = 2.5
                        context.lineCap = "round"
                        for (const radius of [8, 16, 24]) {
                            context.beginPath()
                            context.arc(20, 30, radius, Math.PI * 1.25, Math.PI * 1.75)
                            context.stroke()
                        }
                        context.beginPath()
                        context.moveTo(6, 4)
                        context.lineTo(34, 32)
                        context.stroke()
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: ViewText.lastWordsJoined(qsTr("Connect your computer to Wi-Fi or Ethernet to pair."))
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.muted
                    font.pixelSize: 13
                }
                Item { Layout.fillHeight: true }
            }

            // Columns rather than layouts: a layout's height takes a wrapping
            // text as one line, and the card must grow with every line.
            Column {
                id: portCard
                anchors.centerIn: parent
                width: parent.width - 40
                visible: root.panelState === "portInUse"
                spacing: 12

                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "exclamationmark.triangle.fill"
                    size: 36
                }
                Label {
                    objectName: "panel-port-in-use"
                    width: parent.width
                    text: ViewText.lastWordsJoined(problemText.text)
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.muted
                    font.pixelSize: 13
                }
            }

            Column {
                id: offlineCard
                anchors.centerIn: parent
                width: parent.width - 40
                visible: root.panelState === "offline"
                spacing: 10

                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "wifi.slash"
                    size: 36
                }
                Label {
                    objectName: "panel-offline"
                    width: parent.width
                    text: qsTr("Dovel is offline")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.ink
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Label {
                    objectName: "panel-offline-hint"
                    width: parent.width
                    text: ViewText.lastWordsJoined(qsTr("Devices can't reach it to pair. Go online here or with <b>Online</b> in the settings menu."))
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.muted
                    font.pixelSize: 13
                }
                Button {
                    objectName: "panel-go-online"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Go Online")
                    highlighted: true
                    onClicked: HubController.online = true
                }
            }
        }

        Rectangle {
            objectName: "hotspot-card"
            Layout.alignment: Qt.AlignHCenter
            visible: !root.showSuccess && root.online && problemText.text === "" && root.tethered
            Layout.preferredWidth: Math.min(300, column.width)
            implicitHeight: card.implicitHeight + 24
            radius: 10
            color: Qt.rgba(1, 0.58, 0, 0.12)

            ColumnLayout {
                id: card
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6

                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "⚠ " + qsTr("Connected through a personal hotspot")
                    textFormat: Text.PlainText
                    color: "#FF9500"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    text: ViewText.lastWordsJoined(qsTr("Your device can't reach the computer on this link. Share a network <b>from</b> this computer instead — in your desktop's network settings — then join it on the device."))
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.muted
                    font.pixelSize: 11
                }
            }
        }

        Label {
            objectName: "panel-instruction"
            Layout.fillWidth: true
            visible: !root.showSuccess && root.online && problemText.text === "" && !root.tethered
            text: ViewText.lastWordsJoined(qsTr("Open the <b>Dovel</b> app on your iPhone or iPad to scan."))
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.muted
            font.pixelSize: 13
        }

        Item { Layout.fillHeight: true }
    }
}
