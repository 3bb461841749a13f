import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The main window's content once onboarding is done: a header that moves
// the window and holds the settings menu, then the status view. It presents
// the pairing sheet (forced while no device is paired), the consent sheet
// above it, and a one-time hint at the settings menu.
Item {
    id: root

    // The user asked for the pairing sheet (the add tile).
    property bool showPairing: false
    // The hint is due; it shows once no sheet is up.
    property bool hintDue: false
    readonly property bool showHint: hintDue && !pairingSheet.visible && !consentSheet.visible
    // How long after coming on screen the hint appears.
    property int hintDelayMs: 600
    // How long a consent sheet that opened by itself takes no key.
    property int consentKeyPauseMs: 1000
    readonly property bool pairingShown: showPairing || Devices.pairedDevices.count === 0
    // The control that held the keys when the consent sheet came up.
    property Item keysBeforeConsent: null

    // Asks the application to show the gallery window.
    signal galleryRequested()

    function openGallery() {
        root.galleryRequested()
        dismissHint()
    }

    function dismissHint() {
        Widgets.dismissWidgetHint()
        hintDue = false
    }

    // Each time the view comes on screen, the hint is due 0.6 s later until it has been dismissed once.
    function scheduleHint() {
        if (!Widgets.didShowWidgetHint) hintDelay.restart()
    }

    // A hidden window gets its sheet back when it is shown again.
    function syncPairing() {
        const window = root.Window.window
        if (pairingShown && window && window.visible) pairingSheet.open()
        else pairingSheet.close()
    }

    // Whether a sheet or menu, on the overlay, holds the item.
    function onOverlay(item) {
        for (; item; item = item.parent) {
            if (item === Overlay.overlay) return true
        }
        return false
    }

    function noteKeysBeforeConsent() {
        const holder = root.Window.activeFocusItem
        if (holder && holder.activeFocusOnTab && !onOverlay(holder)) keysBeforeConsent = holder
    }

    // An answered consent sheet leaves the keys with the control that held
    // them before it; one that came up before any did (at start) leaves
    // them on the first tile: never on nothing, where the next Tab would
    // start at the window's ×.
    function keepKeysInWindow() {
        const holder = root.Window.activeFocusItem
        if (onOverlay(holder)) return  // another sheet, or this one asking anew
        const before = keysBeforeConsent
        keysBeforeConsent = null
        if (holder && holder.activeFocusOnTab) return
        if (before && before.visible && before.enabled) before.forceActiveFocus(Qt.TabFocusReason)
        else statusView.takeKeys()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.preferredHeight: 52

            WindowDragArea {
                objectName: "dragArea"
                anchors.fill: parent
            }
            WindowButtons {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: -14 + 8
            }
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: -14 + 8
                name: "birdhouse"
                size: 30
                tint: Theme.accent
                enabled: false
            }
            SettingsMenu {
                id: settings
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: -14 + 8
                // Only "Got it" answers the hint.
                enabled: !root.showHint
                onGalleryRequested: root.openGallery()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Qt.rgba(Theme.grain.r, Theme.grain.g, Theme.grain.b, 0.7)
        }

        StatusView {
            id: statusView
            objectName: "statusView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            onAddDeviceRequested: root.showPairing = true
            onGalleryRequested: root.galleryRequested()
        }
    }

    WidgetHint {
        objectName: "hint"
        anchors.fill: parent
        shown: root.showHint
        clearHeight: header.height
        // The keys go on to the menu it points at.
        onDismissed: {
            root.dismissHint()
            settings.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    Timer {
        id: hintDelay
        interval: root.hintDelayMs
        onTriggered: root.hintDue = true
    }

    // Behind the pairing sheet the content is dimmed and takes no input; the
    // header above stays usable.
    Rectangle {
        objectName: "pairingSheetShade"
        anchors.fill: parent
        anchors.topMargin: header.height
        visible: pairingSheet.visible
        color: Qt.rgba(0, 0, 0, 0.25)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }
    }

    PairingSheet {
        id: pairingSheet
        objectName: "pairingSheet"
        covered: consentSheet.opened
        onDoneRequested: root.showPairing = false
        onClosed: {
            root.showPairing = false
            // Closed from outside while it must stay: it comes straight back.
            Qt.callLater(root.syncPairing)
        }
    }

    ConsentSheetHost {
        id: consentSheet
        objectName: "consentSheetHost"
        keyPauseMs: root.consentKeyPauseMs
        onAboutToShow: root.noteKeysBeforeConsent()
        onClosed: Qt.callLater(root.keepKeysInWindow)
    }

    onPairingShownChanged: syncPairing()
    Component.onCompleted: {
        syncPairing()
        scheduleHint()
    }
    Connections {
        target: root.Window.window
        function onVisibleChanged() {
            root.syncPairing()
            if (root.Window.window.visible) root.scheduleHint()
        }
    }
}
