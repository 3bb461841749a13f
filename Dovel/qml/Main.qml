import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The main window: fixed at 420 × 620. The program shows it at launch;
// each showing starts the hub (its once-only work runs the first time) and
// applies the login-item setting. The content here stands in until the
// onboarding and root views come.
ApplicationWindow {
    id: mainWindow
    objectName: "dovel-main"
    title: qsTr("Dovel")
    width: 420
    height: 620
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 620
    maximumHeight: 620
    visible: false

    onVisibleChanged: {
        if (visible) {
            HubController.start()
            HubController.applyLaunchAtLogin()
        }
    }

    function openGallery() {
        gallery.show()
        gallery.raise()
        gallery.requestActivate()
    }

    GalleryWindow {
        id: gallery
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            text: qsTr("Dovel")
            font.pixelSize: 28
            font.bold: true
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: HubController.running
                  ? qsTr("Serving widgets from “%1”.").arg(HubController.macName)
                  : qsTr("The server is not running.")
        }
        Label {
            Layout.fillWidth: true
            visible: !HubController.didOnboard
            wrapMode: Text.Wrap
            text: qsTr("Welcome. Setup comes here.")
        }
        Switch {
            text: qsTr("Server online")
            checked: HubController.online
            onToggled: HubController.online = checked
        }
        Label {
            text: qsTr("Paired devices: %1").arg(HubController.pairedDevices.count)
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: HubController.widgets
            delegate: ItemDelegate {
                required property string widgetId
                required property string name
                width: ListView.view.width
                text: name
                highlighted: widgetId === HubController.activeWidgetId
                onClicked: HubController.openWidget(widgetId)
            }
        }
        Button {
            text: qsTr("Widget Gallery")
            onClicked: mainWindow.openGallery()
        }
    }
}
