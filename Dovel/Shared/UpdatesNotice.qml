import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// Where Dovel's updates come from, as a small dialog window of Dovel's own
// look (the tray opens it whether or not the main window is shown): the
// birdhouse, the answer, and "OK". As in Dovel's other dialogs, each
// showing starts with no button under the keys: Tab reaches "OK", and
// Return, Enter and Escape close it.
ApplicationWindow {
    id: notice

    readonly property string text: qsTr("Dovel does not update itself.")
    readonly property string informativeText: qsTr("Installed from its package, it updates when you install a newer dovel package with your package manager. Run from a build folder, it updates when you build a newer version from its source there.")

    function open() {
        show()
        raise()
        requestActivate()
        contentItem.forceActiveFocus()
    }

    objectName: "dovel-updates"
    title: qsTr("Check for Updates")
    flags: Qt.Dialog
    width: 400
    height: card.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    visible: false
    color: Theme.bg
    palette.highlight: Theme.accent

    background: DovelBackground {}

    Rectangle {
        id: card
        x: 20
        y: 20
        width: parent.width - 40
        implicitHeight: content.implicitHeight + 40
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.line

        PanelShadow {
            anchors.fill: parent
            anchors.margins: -blur
            z: -1
            cornerRadius: parent.radius
            blur: 12
            offsetY: 4
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.4 : 0.18)
        }

        ColumnLayout {
            id: content
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 10

            Row {
                Layout.fillWidth: true
                spacing: 12

                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "birdhouse"
                    size: 28
                    tint: Theme.accent
                }
                Label {
                    objectName: "updates-headline"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28 - parent.spacing
                    text: notice.text
                    wrapMode: Text.Wrap
                    color: Theme.ink
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            Label {
                Layout.fillWidth: true
                text: notice.informativeText
                wrapMode: Text.Wrap
                color: Theme.muted
                font.pixelSize: 13
                lineHeight: 1.15
            }
            Button {
                id: ok
                objectName: "updates-ok"
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 6
                text: qsTr("OK")
                highlighted: true
                onClicked: notice.close()
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter", "Escape"]
        onActivated: notice.close()
    }
}
