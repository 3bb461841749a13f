import QtQuick
import QtQuick.Controls
import Dovel

// The menu of one widget row: show it on the devices, review or revoke its
// actions, delete it. The status view fills in the widget before it opens
// the menu.
TrackedMenu {
    id: menu

    property string widgetId
    readonly property int pairedCount: Devices.pairedDevices.count
    readonly property var status: Consent.actionStatus[widgetId]
    property string firstDeviceName

    MenuItem {
        objectName: "showAll"
        text: menu.pairedCount >= 2 ? qsTr("Show on all devices")
                                    : qsTr("Show on %1").arg(menu.pairedCount === 1 ? menu.firstDeviceName : qsTr("device"))
        onTriggered: Devices.openWidget(menu.widgetId)
    }
    Instantiator {
        model: Devices.pairedDevices

        MenuItem {
            required property string deviceId
            required property string deviceName
            objectName: "show-" + deviceId
            text: qsTr("Show on %1").arg(deviceName)
            // Read from the list itself: the row of a forgotten device still
            // hears the count change after the menu has let it go.
            visible: Devices.pairedDevices.count >= 2
            height: visible ? implicitHeight : 0
            onTriggered: Devices.openWidgetOnDevice(menu.widgetId, deviceId)
        }
        onObjectAdded: (index, object) => menu.insertItem(1 + index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
    MenuSeparator {
        visible: menu.status !== undefined
        height: visible ? implicitHeight : 0
    }
    MenuItem {
        objectName: "actions"
        visible: menu.status !== undefined
        height: visible ? implicitHeight : 0
        text: menu.status && menu.status.consented ? qsTr("Revoke actions") : qsTr("Review actions…")
        onTriggered: {
            if (menu.status && menu.status.consented) Consent.revokeConsent(menu.widgetId)
            else Consent.reviewActions(menu.widgetId)
        }
    }
    MenuSeparator {}
    MenuItem {
        objectName: "delete"
        text: qsTr("Delete")
        palette.windowText: Theme.accentText
        onTriggered: Widgets.deleteWidget(menu.widgetId)
    }
}
