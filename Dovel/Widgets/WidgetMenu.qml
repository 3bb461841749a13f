import QtQuick
import QtQuick.Controls
import Dovel

// The menu of one widget row: show it on the devices, review or revoke its
// actions, delete it. The status view fills in the widget before it opens
// the menu.
TrackedMenu {
    id: root

    property string widgetId
    readonly property int pairedCount: Devices.pairedDevices.count
    readonly property var status: Consent.actionStatus[widgetId]
    property string firstDeviceName

    NameMenuItem {
        objectName: "showAll"
        format: qsTr("Show on %1")
        name: root.pairedCount === 1 ? root.firstDeviceName : qsTr("device")
        text: root.pairedCount >= 2 ? qsTr("Show on all devices") : format.arg(shortName)
        onTriggered: Devices.openWidget(root.widgetId)
    }
    Instantiator {
        model: Devices.pairedDevices

        NameMenuItem {
            required property string deviceId
            required property string deviceName
            objectName: "show-" + deviceId
            format: qsTr("Show on %1")
            name: deviceName
            // Read from the list itself: the row of a forgotten device still
            // hears the count change after the menu has let it go.
            shown: Devices.pairedDevices.count >= 2
            onTriggered: Devices.openWidgetOnDevice(root.widgetId, deviceId)
        }
        onObjectAdded: (index, object) => root.insertItem(1 + index, object)
        onObjectRemoved: (index, object) => root.removeItem(object)
    }
    MenuSeparator {
        visible: root.status !== undefined
        height: visible ? implicitHeight : 0
    }
    OptionalMenuItem {
        objectName: "actions"
        shown: root.status !== undefined
        text: root.status && root.status.consented ? qsTr("Revoke actions") : qsTr("Review actions…")
        onTriggered: {
            if (root.status && root.status.consented) Consent.revokeConsent(root.widgetId)
            else Consent.reviewActions(root.widgetId)
        }
    }
    MenuSeparator {}
    MenuItem {
        objectName: "delete"
        text: qsTr("Delete")
        palette.windowText: Theme.accentText
        onTriggered: Widgets.deleteWidget(root.widgetId)
    }
}
