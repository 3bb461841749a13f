import QtQuick
import Dovel

// The onboarding's tools page in the space the onboarding gives it; the
// tab it opens on follows what the shot installed first.
Item {
    ToolsPage {
        anchors.fill: parent
        anchors.topMargin: 36
    }
}
