import QtQuick
import QtQuick.Controls
import Dovel

// Presents the consent sheet while the consent service holds a request, above
// any other sheet; only the sheet's own buttons close it. A request for
// another widget closes the sheet and opens it anew.
Popup {
    id: host

    readonly property string widgetId: Consent.pendingConsent.widgetId || ""
    // It opens by itself, at start too: for this long after it shows, or
    // after its question changes, it takes no key.
    property int keyPauseMs: 1000

    function present() {
        content.active = false
        close()
        if (widgetId.length === 0) return
        content.active = true
        open()
    }

    modal: true
    // The keys stay inside while it is up; Tab goes round its two buttons.
    focus: true
    z: 2
    anchors.centerIn: Overlay.overlay
    padding: 0
    closePolicy: Popup.NoAutoClose
    width: content.item ? content.item.implicitWidth || 380 : 380
    height: content.item ? content.item.implicitHeight || 300 : 300

    Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        radius: 12
        color: Theme.bg
        border.width: 1
        // On the dark wood a fainter edge is lost.
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, Theme.dark ? 0.24 : 0.12)
    }

    Loader {
        id: content
        objectName: "consentSheet"
        anchors.fill: parent
        active: false
        // The keys go to the sheet, not to a button.
        focus: true
        sourceComponent: Component {
            ConsentSheet {
                keyPauseMs: host.keyPauseMs
            }
        }
    }

    onWidgetIdChanged: present()
    // Once the view around it has its window, which a popup opens in.
    Component.onCompleted: Qt.callLater(present)
}
