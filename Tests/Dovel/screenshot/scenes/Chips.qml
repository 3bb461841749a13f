import QtQuick
import QtQuick.Controls
import Dovel

// Sentences with code chips (leading and centred), the page dots and a link.
Item {
    Column {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 22

        CodeText {
            width: parent.width
            text: "Ask your agent to “make a Dovel widget”, or publish one with the `dovel` CLI."
        }
        CodeText {
            width: parent.width
            centered: true
            text: "No widgets yet. Run `dovel publish clock.html --name Clock` to add one."
        }
        CodeText {
            width: parent.width
            text: "An empty chip a``b and an unpaired `backtick takes the rest"
        }
        PageDots {
            anchors.horizontalCenter: parent.horizontalCenter
            count: 3
            index: 1
        }
        ExternalLink {
            anchors.horizontalCenter: parent.horizontalCenter
            title: "Visit Website"
            url: "https://dovel.xyz/"
        }
    }
}
