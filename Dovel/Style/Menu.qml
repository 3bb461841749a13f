import QtQuick
import QtQuick.Controls.impl
import QtQuick.Templates as T
import Dovel

T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    margins: 6
    padding: 5
    overlap: 5
    font.pixelSize: 13

    delegate: MenuItem {}

    contentItem: ListView {
        // As wide as the widest item asks, so no text is cut short.
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < control.count; ++i) {
                const item = control.itemAt(i)
                if (item) widest = Math.max(widest, item.implicitWidth)
            }
            return widest
        }
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height
                                   : false
        clip: true
        currentIndex: control.currentIndex

        ScrollIndicator.vertical: ScrollIndicator {}
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 30
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.line

        PanelShadow {
            anchors.fill: parent
            anchors.margins: -blur
            z: -1
            cornerRadius: parent.radius
            blur: 10
            offsetY: 3
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.4 : 0.18)
        }
    }
}
