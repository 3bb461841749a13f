import QtQuick
import Qt.labs.platform as Platform
import Dovel

// The tray icon and its menu, there whether or not a window is open. The
// only place that quits the application.
Platform.SystemTrayIcon {
    id: tray

    // The main window, opened again by "Open Dovel".
    required property Window mainWindow

    objectName: "dovel-tray"
    tooltip: qsTr("Dovel")
    // The icon must be set before the tray shows. Given once the type is
    // complete, it loads at once; declared as a property, it would load only
    // after the tray had shown without one.
    Component.onCompleted: {
        icon.mask = true
        icon.source = "image://dovel-bird/bird"
        visible = true
    }

    function openMainWindow() {
        mainWindow.show()
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    onActivated: reason => {
        if (reason === Platform.SystemTrayIcon.Trigger) menu.open()
    }

    readonly property UpdatesNotice updatesNotice: UpdatesNotice {}

    menu: Platform.Menu {
        // Counted like every menu, so that the device tiles hold their pulses meanwhile.
        onAboutToShow: MenuTracker.began()
        onAboutToHide: MenuTracker.ended()

        Platform.MenuItem {
            text: qsTr("Keep server running in background")
            checkable: true
            checked: Login.serverAlwaysOn
            onTriggered: Login.serverAlwaysOn = checked
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: qsTr("Open Dovel")
            onTriggered: tray.openMainWindow()
        }
        // This program never fetches code: the check says where its
        // updates come from.
        Platform.MenuItem {
            text: qsTr("Check for Updates…")
            onTriggered: tray.updatesNotice.open()
        }
        Platform.MenuItem {
            text: qsTr("Quit Dovel")
            onTriggered: Qt.quit()
        }
    }
}
