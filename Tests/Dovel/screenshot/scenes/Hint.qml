import QtQuick
import Dovel

// The first-widget hint over the main window.
RootView {
    showHint: true
}
