import QtQuick
import Dovel

// The tray icon with its menu open, beside a main window of its own.
Item {
    TrayMenu {
        id: tray
        mainWindow: Window {}
    }
    Timer {
        interval: 100
        running: true
        onTriggered: tray.menu.open()
    }
}
