import QtQuick
import Dovel

// The pairing sheet asked for with devices already paired: it has "Done".
RootView {
    showPairing: true
}
