import QtQuick
import Dovel

// The sheet for the consent service's pending request: the consent body, 380
// points wide, on the window background. Whoever presents it keeps it on
// screen while pendingConsent holds a request; the two answers go to the
// consent service, which then clears the request.
Item {
    id: sheet

    readonly property var request: Consent.pendingConsent
    // How long it takes no key after it shows, as ConsentSheetContent says.
    property int keyPauseMs: 0

    implicitWidth: 380
    implicitHeight: content.implicitHeight

    DovelBackground {
        anchors.fill: parent
        radius: 12
    }
    ConsentSheetContent {
        id: content
        width: parent.width
        keyPauseMs: sheet.keyPauseMs
        name: sheet.request.name ?? ""
        actions: sheet.request.actions ?? []
        showing: sheet.request.showing ?? null
        onApprove: if (sheet.request.widgetId !== undefined) Consent.approveConsent(sheet.request.widgetId)
        onDecline: if (sheet.request.widgetId !== undefined) Consent.dismissConsent(sheet.request.widgetId)
    }
}
