import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The widget gallery window: opens at 460 × 560 and resizes within
// 420–620 × 420–900. The gallery itself replaces this stand-in.
ApplicationWindow {
    objectName: "dovel-gallery"
    title: qsTr("Widget Gallery")
    width: 460
    height: 560
    minimumWidth: 420
    maximumWidth: 620
    minimumHeight: 420
    maximumHeight: 900
    visible: false
    color: Theme.bg
    palette.highlight: Theme.accent

    background: DovelBackground {}

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            text: qsTr("Widget Gallery")
            color: Theme.ink
            font.pixelSize: 24
            font.bold: true
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.muted
            text: qsTr("Widgets on this computer: %1").arg(HubController.widgets.count)
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
