import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// One row of the consent sheet: the mark of what kind of action it is, the
// summary, the command as it runs, and why it can never run, when it
// cannot. Past what the rows hold, each text it shows (a program, a path,
// an address, a command) shows its head and tail and has a "Show all" of
// its own.
RowLayout {
    id: row

    // The action as the `Consent` face gives it.
    property var action: ({})
    // The width the lines are laid out for, 0 until the rows have one: a
    // line of no width would hold a character each.
    property real linesWidth: 0
    property color warningColor
    property color markColor
    property color foreignInk
    // The row's first "Show all"; null when it has none.
    readonly property Item showAll: showAlls.count > 0 ? showAlls.itemAt(0) : null
    readonly property var noLines: ({ lines: [], text: "", cut: false })

    // Its `position`-th "Show all", in the order of action.showAll.
    function showAllAt(position) {
        return showAlls.itemAt(position)
    }

    // A "Show all" was pressed (`whole`, its entry of action.showAll), took
    // the keys, or was tabbed from (`forward` or back).
    signal showWhole(var whole)
    signal showAllFocused(Item button)
    signal tabbed(int position, bool forward)

    spacing: 10

    SymbolMark {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        implicitWidth: 14
        implicitHeight: 14
        // An action that can never run is crossed out, whatever it would do.
        symbol: row.action.cannotRun !== undefined ? "xmark.circle.fill"
              : row.action.advanced ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
        color: row.action.cannotRun !== undefined ? Theme.muted
             : row.action.advanced ? row.warningColor : Theme.accent
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 1

        WhatRunsLines {
            objectName: "actionSummary"
            Layout.fillWidth: true
            // Laid out for the row's width, not its own, which follows
            // from the lines.
            laidOut: row.linesWidth > 0
                     ? ViewText.shownLines(row.action.summaryPieces, font, row.linesWidth, row.markColor,
                                           row.foreignInk)
                     : row.noLines
            font: ViewText.rowFace
            color: Theme.ink
        }
        // Past what the rows hold, each whole text is one step away, after
        // the summary and before the lines of the command.
        Repeater {
            id: showAlls
            model: row.action.showAll ?? []
            Button {
                required property var modelData
                required property int index
                objectName: "showAll"
                Layout.topMargin: 4
                text: modelData.label
                onClicked: row.showWhole(modelData)
                onActiveFocusChanged: if (activeFocus) row.showAllFocused(this)
                Keys.onTabPressed: row.tabbed(index, true)
                Keys.onBacktabPressed: row.tabbed(index, false)
            }
        }
        // The command as it runs, every character of it in view, in a
        // fixed-width face, its lines ending only at its spaces and its
        // line breaks: no option reads as two, and a word longer than a
        // line is marked where it goes on.
        WhatRunsLines {
            objectName: "actionCommand"
            Layout.fillWidth: true
            Layout.topMargin: 2
            visible: row.action.command !== undefined
            laidOut: row.linesWidth > 0
                     ? ViewText.shownLines(row.action.commandPieces ?? [], font, row.linesWidth, row.markColor,
                                           row.foreignInk)
                     : row.noLines
            font: ViewText.commandFace
            color: Theme.ink
        }
        Label {
            objectName: "actionCannotRun"
            Layout.fillWidth: true
            Layout.topMargin: 2
            visible: row.action.cannotRun !== undefined
            text: row.action.cannotRun ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: row.markColor
            font.pixelSize: 11
            font.weight: Font.Medium
        }
        Label {
            Layout.fillWidth: true
            visible: row.action.requiresConfirmation === true
            text: qsTr("Asks for confirmation on the device")
            color: Theme.muted
            font.pixelSize: 11
        }
    }
}
