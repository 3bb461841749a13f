import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The main window: fixed at 420 × 620, without a title bar (its header
// moves it). The program shows it at launch; each showing starts the hub
// (its once-only work runs the first time) and applies the login-item
// setting. Its content fades between the onboarding and the root view;
// the root view's stand-in here waits for that view.
ApplicationWindow {
    id: mainWindow
    objectName: "dovel-main"
    title: qsTr("Dovel")
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 420
    height: 620
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 620
    maximumHeight: 620
    visible: false
    color: Theme.bg
    palette.highlight: Theme.accent

    readonly property int headerHeight: 32

    onVisibleChanged: {
        if (visible) {
            HubController.start()
            Login.applyLaunchAtLogin()
        }
    }

    function openGallery() {
        gallery.show()
        gallery.raise()
        gallery.requestActivate()
    }

    background: DovelBackground {}

    GalleryWindow {
        id: gallery
    }

    TrayMenu {
        mainWindow: mainWindow
    }

    SequentialFade {
        id: fade
        objectName: "main-fade"
        anchors.fill: parent
        // The root view's own header takes the title bar's place.
        anchors.topMargin: fade.shown ? 0 : mainWindow.headerHeight
        key: HubController.didOnboard
        leg: 0.3

        Loader {
            anchors.fill: parent
            sourceComponent: fade.shown ? rootView : onboarding
        }
    }

    Item {
        id: header
        visible: !fade.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: mainWindow.headerHeight

        WindowDragArea {
            anchors.fill: parent
        }
        WindowButtons {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Component {
        id: onboarding

        OnboardingView {}
    }

    Component {
        id: rootView

        RootView {
            onGalleryRequested: mainWindow.openGallery()
        }
    }
}
