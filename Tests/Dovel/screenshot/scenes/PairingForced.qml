import QtQuick
import Dovel

// Nothing paired yet: the pairing sheet is up and cannot be closed.
RootView {}
