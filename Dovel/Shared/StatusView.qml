import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The main window's body: the device strip over the list of widgets, with
// the menus of both. It reads the services' faces and calls their operations;
// its own state is the open menu, the rename and the forget-all dialogs.
Item {
    id: status

    signal addDeviceRequested()
    signal galleryRequested()

    // The tile or row whose menu was opened from the keyboard: the keys go
    // back to it once the menu closes.
    property Item keysBack: null

    function openDeviceMenu(tile, x, y) {
        keysBack = tile.activeFocus ? tile : null
        deviceMenu.deviceId = tile.deviceId
        deviceMenu.deviceName = tile.name
        deviceMenu.colorIndex = tile.colorIndex
        deviceMenu.connected = tile.connected
        deviceMenu.pairedCount = Devices.pairedDevices.count
        deviceMenu.popup(tile, x, y)
    }

    // Once a menu closes, unless what was chosen opened a sheet or dialog,
    // which holds the keys now.
    function giveKeysBack() {
        const back = keysBack
        keysBack = null
        for (let holder = Window.activeFocusItem; holder; holder = holder.parent) {
            if (holder === Overlay.overlay) return
        }
        if (back && back.visible) back.forceActiveFocus(Qt.PopupFocusReason)
    }

    // The keys to the first card of the strip.
    function takeKeys() {
        (tiles.count > 0 ? tiles.itemAt(0) : addTile).forceActiveFocus(Qt.TabFocusReason)
    }

    // Scrolls the strip so that a tile the keyboard reached shows whole.
    function revealTile(tile) {
        const end = Math.max(0, deviceStrip.contentWidth - deviceStrip.width)
        if (tile.x - strip.leftPadding < deviceStrip.contentX)
            deviceStrip.contentX = Math.max(0, tile.x - strip.leftPadding)
        else if (tile.x + tile.width + strip.rightPadding > deviceStrip.contentX + deviceStrip.width)
            deviceStrip.contentX = Math.min(end, tile.x + tile.width + strip.rightPadding - deviceStrip.width)
    }

    // A tile that goes (its device forgotten) hands the keyboard, or the
    // menu's promise of it, to the tile that takes its place, else the one
    // before it, else the add tile.
    function tileGone(index, tile) {
        const next = index < tiles.count ? tiles.itemAt(index)
                   : tiles.count > 0 ? tiles.itemAt(tiles.count - 1) : addTile
        if (keysBack === tile) keysBack = next
        if (tile.activeFocus) next.forceActiveFocus(Qt.TabFocusReason)
    }

    // The same for a row that goes (its widget deleted): the row now in its
    // place, else the last; with none left, "Browse widgets" where the list was.
    function rowGone(place, held, promised) {
        let next = browseWidgets
        if (list.count > 0) {
            const index = Math.min(place, list.count - 1)
            list.positionViewAtIndex(index, ListView.Contain)
            next = list.itemAtIndex(index) ?? browseWidgets
        }
        if (promised) keysBack = next
        if (held) next.forceActiveFocus(Qt.TabFocusReason)
    }

    function openWidgetMenu(row, x, y) {
        keysBack = row.activeFocus ? row : null
        widgetMenu.widgetId = row.widgetId
        widgetMenu.firstDeviceName = firstDevice.count > 0 ? firstDevice.itemAt(0).deviceName : ""
        widgetMenu.popup(row, x, y)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: deviceStrip
            objectName: "deviceStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: strip.height
            contentWidth: strip.width
            contentHeight: strip.height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Row {
                id: strip
                padding: 20
                topPadding: 16
                bottomPadding: 16
                spacing: 12

                Repeater {
                    id: tiles
                    model: Devices.pairedDevices
                    onItemRemoved: (index, item) => status.tileGone(index, item)

                    // The tile's own deviceId and connected are filled from the roles of those names.
                    DeviceTile {
                        id: tile
                        required property var deviceKind
                        required property string deviceName
                        required property int colorIndex
                        required property int tintIndex
                        objectName: "tile-" + deviceId
                        name: deviceName
                        kind: deviceKind
                        tint: Theme.birdColor(tintIndex, Theme.dark)
                        onMenuRequested: (x, y) => status.openDeviceMenu(tile, x, y)
                        onActiveFocusChanged: if (activeFocus) status.revealTile(tile)
                    }
                }
                AddDeviceTile {
                    id: addTile
                    objectName: "addTile"
                    shownWidth: deviceStrip.contentX + deviceStrip.width - x
                    onActivated: status.addDeviceRequested()
                    onActiveFocusChanged: if (activeFocus) status.revealTile(addTile)
                }
            }

            // Beyond two tiles the strip runs past the window: a mouse wheel
            // (up and down) and a touchpad (either way) move it sideways at
            // once; dragging still flicks it. Clicks go through to the tiles.
            MouseArea {
                width: deviceStrip.contentWidth
                height: deviceStrip.contentHeight
                acceptedButtons: Qt.NoButton
                onWheel: wheel => {
                    const precise = wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0
                    // A notch of the wheel (120) moves 60 points.
                    const delta = precise ? wheel.pixelDelta : Qt.point(wheel.angleDelta.x / 2, wheel.angleDelta.y / 2)
                    const along = Math.abs(delta.x) >= Math.abs(delta.y) ? delta.x : delta.y
                    const end = Math.max(0, deviceStrip.contentWidth - deviceStrip.width)
                    deviceStrip.contentX = Math.max(0, Math.min(end, deviceStrip.contentX - along))
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.grain
            opacity: 0.5
        }

        Label {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 6
            text: qsTr("WIDGETS")
            color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.7)
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }

        ListView {
            id: list
            objectName: "widgetList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: count > 0
            clip: true
            spacing: 10
            topMargin: 2
            bottomMargin: 16
            model: Widgets.widgets
            ScrollBar.vertical: ScrollBar {}

            delegate: WidgetRow {
                id: widgetRow
                required property int index
                width: ListView.view.width
                objectName: "row-" + widgetId
                // Where it stood last: a row being removed has no index.
                property int place: -1
                onIndexChanged: if (index >= 0) place = index
                Component.onCompleted: place = index
                onMenuRequested: (x, y) => status.openWidgetMenu(widgetRow, x, y)
                ListView.onRemove: {
                    const place = widgetRow.place, held = activeFocus, promised = status.keysBack === widgetRow
                    // Once the list has taken the removal in.
                    Qt.callLater(() => status.rowGone(place, held, promised))
                }
                // Rows beyond the view are not made yet: keeping the row Tab
                // reached in view makes the next one for the next Tab.
                onActiveFocusChanged: if (activeFocus) list.positionViewAtIndex(index, ListView.Contain)
            }

            // Rows grow in from 92 % at their top edge while fading in, and leave the same way.
            add: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutQuad }
                    NumberAnimation { property: "scale"; from: 0.92; to: 1; duration: 300; easing.type: Easing.OutBack }
                }
            }
            remove: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "opacity"; to: 0; duration: 250; easing.type: Easing.OutQuad }
                    NumberAnimation { property: "scale"; to: 0.92; duration: 250; easing.type: Easing.OutQuad }
                }
            }
            displaced: Transition {
                NumberAnimation { property: "y"; duration: 300; easing.type: Easing.OutQuad }
            }
        }

        Item {
            objectName: "emptyState"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: list.count === 0

            WoodGlass {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -20
                width: empty.implicitWidth + 88
                height: empty.implicitHeight + 64
                cornerRadius: 16
                flat: true

                Column {
                    id: empty
                    anchors.centerIn: parent
                    spacing: 14

                    SymbolIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "feather"
                        size: 40
                        tint: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.6)
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("No widgets yet")
                        color: Theme.muted
                        font.pixelSize: 13
                    }
                    Button {
                        id: browseWidgets
                        objectName: "browseWidgets"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Browse widgets")
                        icon.source: Symbols.source("plus", "white")
                        icon.color: "transparent"
                        highlighted: true
                        onClicked: status.galleryRequested()
                    }
                }
            }
        }
    }

    // The first paired device's name, for the one show item of a single device.
    Repeater {
        id: firstDevice
        model: Devices.pairedDevices
        delegate: Item {
            required property string deviceName
        }
    }

    DeviceMenu {
        id: deviceMenu
        objectName: "deviceMenu"
        onRenameRequested: (deviceId, deviceName) => renameDialog.openFor(deviceId, deviceName)
        onForgetAllRequested: forgetAllDialog.open()
        onClosed: status.giveKeysBack()
    }
    WidgetMenu {
        id: widgetMenu
        objectName: "widgetMenu"
        onClosed: status.giveKeysBack()
    }
    RenameDialog {
        id: renameDialog
        objectName: "renameDialog"
    }
    ForgetAllDialog {
        id: forgetAllDialog
        objectName: "forgetAllDialog"
    }
}
