import QtQuick
import QtQuick.Controls
import Dovel

// The menu of one device tile: rename, tint, forget it, forget them all.
// The status view fills in the device before it opens the menu.
TrackedMenu {
    // Not `menu`: inside a menu item that name is the item's own menu (the
    // tint submenu for the tints), which knows no device.
    id: root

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
        onTriggered: root.renameRequested(root.deviceId, root.deviceName)
    }
    TrackedMenu {
        id: tints
        objectName: "birdColor"
        title: qsTr("Bird color")
        enabled: root.connected
        parentMenu: root

        Instantiator {
            model: ViewText.birdMenu()

            MenuToggle {
                required property var modelData
                objectName: "tint-" + modelData.index
                text: modelData.name
                on: root.colorIndex === modelData.index
                onChosen: Devices.setBirdColor(root.deviceId, modelData.index)
            }
            onObjectAdded: (index, object) => tints.insertItem(index, object)
            onObjectRemoved: (index, object) => tints.removeItem(object)
        }
    }
    MenuSeparator {}
    NameMenuItem {
        objectName: "forget"
        format: qsTr("Forget %1")
        name: root.deviceName
        palette.windowText: Theme.accentText
        onTriggered: Devices.forgetDevice(root.deviceId)
    }
    OptionalMenuItem {
        objectName: "forgetAll"
        text: qsTr("Forget all devices…")
        palette.windowText: Theme.accentText
        shown: root.pairedCount >= 2
        onTriggered: root.forgetAllRequested()
    }
}
