import QtQuick
import QtQuick.Controls
import Dovel

// The gallery's Custom tab: every widget not installed from a built-in,
// or an invitation while there is none.
Item {
    CustomEmptyState {
        objectName: "customEmpty"
        visible: Widgets.customWidgets.count === 0
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -14
    }
    ListView {
        objectName: "customRows"
        visible: Widgets.customWidgets.count > 0
        anchors.fill: parent
        clip: true
        spacing: 10
        topMargin: 12
        bottomMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        model: Widgets.customWidgets
        ScrollBar.vertical: ScrollBar {}

        delegate: CustomWidgetRow {
            x: 16
            width: ListView.view.width - 32
        }
    }
}
