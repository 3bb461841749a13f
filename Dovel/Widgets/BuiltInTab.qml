import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The gallery's Built-in tab: the limit and updates banners over one card
// per built-in, in the table's order. Add and Update are passed up.
ColumnLayout {
    id: tab

    signal addClicked(var row)
    signal updateClicked(var row)

    spacing: 0

    Label {
        objectName: "limitBanner"
        readonly property string banner: GalleryRules.limitBanner(Widgets.widgets.count)
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 10
        visible: banner !== ""
        text: banner
        wrapMode: Text.Wrap
        color: Theme.muted
        font.pixelSize: 11
    }
    Label {
        objectName: "updatesBanner"
        readonly property string banner: GalleryRules.updatesBanner(Widgets.updatesAvailableCount)
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 10
        visible: banner !== ""
        text: banner
        wrapMode: Text.Wrap
        color: Theme.accentText
        font.pixelSize: 11
        font.weight: Font.Medium
    }
    ListView {
        objectName: "builtInCards"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 10
        topMargin: 12
        bottomMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        model: Widgets.builtInWidgets
        ScrollBar.vertical: ScrollBar {}

        delegate: BuiltInCard {
            required property var model
            x: 16
            width: ListView.view.width - 32
            onAddClicked: tab.addClicked(model)
            onUpdateClicked: tab.updateClicked(model)
        }
    }
}
