import QtQuick
import Dovel

// The tray's "Check for Updates…" notice, opened as the tray's item opens it.
Item {
    TrayMenu {
        id: tray
        mainWindow: Window {}
    }
    Timer {
        interval: 100
        running: true
        onTriggered: tray.updatesNotice.open()
    }
}
