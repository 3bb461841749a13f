import QtQuick
import Dovel

// The first-widget hint over the main window, due at once.
RootView {
    hintDue: true
}
