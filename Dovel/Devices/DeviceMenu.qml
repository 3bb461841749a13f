import QtQuick
import QtQuick.Controls
import Dovel

// The menu of one device tile: rename, tint, forget it, forget them all.
// The status view fills in the device before it opens the menu.
TrackedMenu {
    id: menu

    property string deviceId
    property string deviceName
    property int colorIndex: 0
    property bool connected: false
    property int pairedCount: 0

    signal renameRequested(string deviceId, string deviceName)
    signal forgetAllRequested()

    MenuItem {
        objectName: "rename"
        text: qsTr("Rename…")
        onTriggered: menu.renameRequested(menu.deviceId, menu.deviceName)
    }
    TrackedMenu {
        id: tints
        objectName: "birdColor"
        title: qsTr("Bird color")
        enabled: menu.connected

        Instantiator {
            model: ViewText.birdMenu()

            MenuToggle {
                required property var modelData
                objectName: "tint-" + modelData.index
                text: modelData.name
                on: menu.colorIndex === modelData.index
                onChosen: Devices.setBirdColor(menu.deviceId, modelData.index)
            }
            onObjectAdded: (index, object) => tints.insertItem(index, object)
            onObjectRemoved: (index, object) => tints.removeItem(object)
        }
    }
    MenuSeparator {}
    MenuItem {
        objectName: "forget"
        text: qsTr("Forget %1").arg(menu.deviceName)
        palette.windowText: Theme.accentText
        onTriggered: Devices.forgetDevice(menu.deviceId)
    }
    MenuItem {
        objectName: "forgetAll"
        text: qsTr("Forget all devices…")
        palette.windowText: Theme.accentText
        visible: menu.pairedCount >= 2
        height: visible ? implicitHeight : 0
        onTriggered: menu.forgetAllRequested()
    }
}
