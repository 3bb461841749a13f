import QtQuick
import QtQuick.Controls
import Dovel

// A menu that counts itself in the MenuTracker while it is open, so that
// the device tiles hold their pulses meanwhile. Every menu of the main
// window is one of these.
//
// A submenu names the menu it opens from as `parentMenu`: it then narrows
// to the room the window leaves beside that menu, so that it opens beside
// it (on the right where there is room, else on the left) instead of being
// pushed over it. It never narrows below `readableWidth`: with less room
// on both sides it keeps its own width and opens over the menu's far side,
// right of the label that opens it, which stays in view.
Menu {
    id: menu

    property bool counted: false
    property Menu parentMenu: null
    // The widest the menu may be beside its parent, and where the label
    // that opens it ends in the window; set as it opens.
    property real roomBeside: Infinity
    property real labelEnd: 0
    // The narrowest it reads well at: each item's text whole, a note at the
    // width it wraps to (its own implicit width, not the style's minimum).
    readonly property real readableWidth: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            // Not `visible`: that is false for every item until the menu shows.
            if (item && (item.shown ?? true))
                widest = Math.max(widest, item.readableWidth ?? item.implicitContentWidth + item.leftPadding
                                                               + item.rightPadding)
        }
        return Math.min(implicitWidth, widest + leftPadding + rightPadding)
    }

    width: roomBeside >= readableWidth ? Math.min(implicitWidth, roomBeside) : implicitWidth
    // With no room beside, the menu is kept right of the label that opens it.
    leftMargin: roomBeside >= readableWidth ? margins : Math.max(margins, labelEnd)

    // The room on either side of the parent menu, as the cascade places a
    // submenu: its edge `overlap` over the parent's padding, `margins` off
    // the window's edge.
    function measureRoomBeside() {
        const parentItem = parentMenu.contentItem.parent
        const left = parentItem.mapToItem(null, 0, 0).x
        const onLeft = left + parentMenu.leftPadding - parentMenu.rightPadding + overlap - margins
        const onRight = Overlay.overlay.width - margins - (left + parentItem.width) + overlap
        roomBeside = Math.max(onLeft, onRight)
        // Right of the label as far as the window lets the menu stay whole.
        labelEnd = Math.min(measureLabelEnd(), Overlay.overlay.width - margins - implicitWidth)
    }

    // Where the text of the parent's item that opens this menu ends, in the
    // window; the window's margin where no item opens it.
    function measureLabelEnd() {
        for (let i = 0; i < parentMenu.count; ++i) {
            const item = parentMenu.itemAt(i)
            if (item && item.subMenu === menu)
                return item.mapToItem(null, item.leftPadding + item.implicitContentWidth + item.spacing, 0).x
        }
        return margins
    }

    onAboutToShow: {
        if (parentMenu) measureRoomBeside()
        if (counted) return
        counted = true
        MenuTracker.began()
    }
    onAboutToHide: {
        if (!counted) return
        counted = false
        MenuTracker.ended()
    }
    Component.onDestruction: {
        if (counted) MenuTracker.ended()
    }
}
