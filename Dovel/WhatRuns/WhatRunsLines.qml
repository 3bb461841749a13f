import QtQuick
import Dovel

// Lines of what runs as ViewText lays them out (its {lines, text, cut}),
// each drawn by a text of its own and clipped to its height: marks stacked
// on a letter never draw over another line or row. Outside words and what
// runs are escaped into the styled text.
Column {
    id: shown

    property var laidOut: ({ lines: [], text: "" })
    property font font
    property color color

    Accessible.role: Accessible.StaticText
    Accessible.name: laidOut.text

    Repeater {
        model: shown.laidOut.lines

        Text {
            required property string modelData
            objectName: "shownLine"
            text: modelData
            textFormat: Text.StyledText
            wrapMode: Text.NoWrap
            clip: true
            color: shown.color
            font: shown.font
        }
    }
}
