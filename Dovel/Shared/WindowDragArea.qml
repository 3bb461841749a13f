import QtQuick

// Fills a window's header: pressing on it and dragging moves the window,
// which has no title bar of its own. A click does nothing else.
MouseArea {
    acceptedButtons: Qt.LeftButton
    onPressed: Window.window.startSystemMove()
}
