import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The gallery's Built-in tab: the limit and updates banners over one card
// per built-in, in the table's order. Add and Update are passed up. The
// cards are made anew whenever the rows change: the keys that were on a
// card's button stay on it, or, where it went (Add turned to a check mark),
// move to the next card's button, or the one before for the last card.
ColumnLayout {
    id: tab

    signal addClicked(var row)
    signal updateClicked(var row)
    // The keys were on a card's button and no card has one left.
    signal keysLeftCards()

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
        id: cards
        objectName: "builtInCards"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 10
        topMargin: 12
        bottomMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        model: Widgets.builtInWidgets
        // No current card: one would take the keys whenever the cards are made anew.
        currentIndex: -1
        ScrollBar.vertical: ScrollBar {}

        delegate: BuiltInCard {
            required property var model
            x: 16
            width: ListView.view.width - 32
            onAddClicked: tab.addClicked(model)
            onUpdateClicked: tab.updateClicked(model)
        }

        // The card whose button held the keys as the rows went, and how it came by them.
        property int keysFrom: -1
        property int keysReason: Qt.TabFocusReason

        // The first card from `index` on with a button Tab reaches, else the last before it; -1 for none.
        function keyCardFrom(index) {
            for (let i = index; i < count; ++i) {
                if (itemAtIndex(i)?.keyButton) return i
            }
            for (let i = index - 1; i >= 0; --i) {
                if (itemAtIndex(i)?.keyButton) return i
            }
            return -1
        }

        function keysToCards() {
            const next = keyCardFrom(keysFrom)
            keysFrom = -1
            if (next < 0) {
                tab.keysLeftCards()
                return
            }
            positionViewAtIndex(next, ListView.Contain)
            itemAtIndex(next).keyButton.forceActiveFocus(keysReason)
        }

        Connections {
            target: Widgets.builtInWidgets
            function onModelAboutToBeReset() {
                cards.keysFrom = -1
                for (let i = 0; i < cards.count; ++i) {
                    const holder = cards.itemAtIndex(i)?.keysHolder
                    if (holder) {
                        cards.keysFrom = i
                        cards.keysReason = holder.focusReason
                    }
                }
            }
            // Once the view has made the new cards.
            function onModelReset() {
                if (cards.keysFrom >= 0) Qt.callLater(cards.keysToCards)
            }
        }
    }
}
