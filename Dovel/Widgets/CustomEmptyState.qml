import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The Custom tab with nothing published yet: an invitation to build one.
Item {
    implicitWidth: card.implicitWidth
    implicitHeight: card.implicitHeight

    WoodGlass {
        anchors.fill: parent
        cornerRadius: 16
        flat: true
    }
    ColumnLayout {
        id: card
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 32
            implicitWidth: 52
            implicitHeight: 52
            radius: 26
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
            border.width: 1
            border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)

            SymbolMark {
                anchors.centerIn: parent
                width: 24
                height: 24
                symbol: "sparkles"
                color: Theme.accent
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 14
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            text: qsTr("What will you build?")
            color: Theme.ink
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        CodeText {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 7
            Layout.bottomMargin: 32
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            Layout.preferredWidth: 250
            centered: true
            text: qsTr("Ask your agent to “make a Dovel widget”, or publish one with the `dovel` CLI.")
            font.pixelSize: 11
        }
    }
}
