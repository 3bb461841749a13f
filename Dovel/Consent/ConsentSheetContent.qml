import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The consent body: which widget asks, what each of its actions would do,
// a warning when one can run any command, and the two answers. The consent
// sheet shows it for the pending request, the gallery for a preview.
// Names and descriptions come from outside and are shown as plain text.
Item {
    id: root

    property string name
    // Each an action as the `Consent` face gives it: actionId, summary,
    // summaryPieces, command, commandPieces, advanced, requiresConfirmation,
    // cannotRun.
    property var actions: []
    // The sheet's showing of what runs, made with its question: it decided
    // the rows' pieces and decides the name and a whole command, so that
    // one command shows alike in its row and whole.
    property WhatRunsShowing showing: null
    readonly property bool advanced: actions.some(action => action.advanced)
    readonly property color orange: Theme.dark ? "#ff9f0a" : "#ff9500"
    // The warning's words in an orange deep enough to read on the light sheet.
    readonly property color orangeText: Theme.dark ? orange : "#9a4f00"
    // What runs outside ASCII shows in this ink, underlined, so that no
    // letter of another script passes for an ASCII one unnoticed.
    readonly property color foreignInk: ViewText.foreignInk(Theme.dark)

    // How long the sheet takes no key after it shows and after its question
    // changes: one that opens by itself must not be answered by a key meant
    // for the window behind it. 0 for a sheet the person asked for.
    property int keyPauseMs: 0
    readonly property bool keysPaused: pause.running
    // Return allows only a set without a command: any command needs a
    // button that holds the keyboard.
    readonly property bool returnAllows: !advanced && !keysPaused
    // The tallest the sheet grows: the rows give way, so that the answers
    // stay in the window whatever the name and the commands.
    property real maximumHeight: Window.height > 0 ? Window.height - 32 : Number.POSITIVE_INFINITY

    // The rows' lines are laid out once the rows have their width: a line
    // of no width would hold a character each.
    readonly property bool linesFit: rows.width > 64
    readonly property var noLines: ({ lines: [], text: "", cut: false })

    signal approve()
    signal decline()

    implicitWidth: 380
    implicitHeight: column.implicitHeight
    // Holds the keys while no button does.
    focus: true

    KeyPause {
        id: pause
        interval: root.keyPauseMs
    }
    onActionsChanged: pause.start()
    Component.onCompleted: pause.start()

    // Return and Enter stay in the sheet: the window behind it hears neither.
    Keys.onPressed: event => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter

    // While the whole command is open, its keys are its own.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: root.visible && !root.keysPaused && !commandText.opened
        onActivated: root.decline()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible && root.returnAllows && !commandText.opened
        onActivated: root.approve()
    }

    CommandTextSheet {
        id: commandText
        showing: root.showing
        markColor: root.orangeText
        foreignInk: root.foreignInk
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        ColumnLayout {
            id: header
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 22
            spacing: 6

            // A name of any length takes three lines at most: a long one
            // is cut in its middle, never the question around it. It shows
            // by the rule of what runs, in the face that rule measures.
            Label {
                objectName: "consentTitle"
                Layout.fillWidth: true
                text: ViewText.sentenceWithName(root.showing, qsTr("Allow “%1” to control your computer?"), root.name,
                                                font, width, maximumLineCount)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                clip: true
                color: Theme.ink
                font: ViewText.titleFace
            }
            Label {
                objectName: "consentDescription"
                Layout.fillWidth: true
                text: ViewText.lastWordsJoined(qsTr("Tapping this widget on your device will run these on your computer. "
                                                    + "They stay off until you allow them, and you can revoke anytime."))
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                color: Theme.muted
                font.pixelSize: 13
            }
        }

        // The rows, 14 below the description and above what follows: 8 of
        // those outside the scrolled area, so that a row scrolled past its
        // edge ends clear of the text beyond, fading out as it goes.
        Flickable {
            id: list
            objectName: "consentActions"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            // The room the rest of the sheet leaves in the window, however
            // tall, and room for a few lines at least.
            readonly property real maximumHeight: Math.max(60, root.maximumHeight - 22 - header.implicitHeight
                                                               - 16 - (warning.visible ? warning.implicitHeight + 4 : 0)
                                                               - 1 - answers.implicitHeight - 28)
            readonly property real inset: 6
            Layout.preferredHeight: Math.min(contentHeight, maximumHeight)
            contentHeight: rows.implicitHeight + 2 * inset
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Scrolls so that `item`, among the rows, shows whole.
            function bringIntoView(item) {
                const top = item.mapToItem(rows, 0, 0).y + inset
                if (top < contentY)
                    contentY = top - inset
                else if (top + item.height > contentY + height)
                    contentY = Math.min(top + item.height + inset - height, contentHeight - height)
            }
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                policy: list.contentHeight > list.maximumHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            EdgeFade {
                objectName: "topFade"
                parent: list
                width: list.width - scrollBar.width
                shown: !list.atYBeginning
                background: Theme.bg
            }
            EdgeFade {
                objectName: "bottomFade"
                parent: list
                y: list.height - height
                width: list.width - scrollBar.width
                shown: !list.atYEnd
                background: Theme.bg
                rotation: 180
            }

            ColumnLayout {
                id: rows
                y: list.inset
                width: list.width
                spacing: 10

                Repeater {
                    model: root.actions

                    // 64 of the width is the margins and the mark beside the texts.
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        spacing: 10

                        SymbolMark {
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 2
                            implicitWidth: 14
                            implicitHeight: 14
                            // An action that can never run is crossed out, whatever it would do.
                            symbol: modelData.cannotRun !== undefined ? "xmark.circle.fill"
                                  : modelData.advanced ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                            color: modelData.cannotRun !== undefined ? Theme.muted
                                 : modelData.advanced ? root.orange : Theme.accent
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1

                            WhatRunsLines {
                                objectName: "actionSummary"
                                Layout.fillWidth: true
                                // Laid out for the row's width, not its own,
                                // which follows from the lines.
                                laidOut: root.linesFit
                                         ? ViewText.shownLines(modelData.summaryPieces, font, rows.width - 64,
                                                               root.orangeText, root.foreignInk)
                                         : root.noLines
                                font: ViewText.rowFace
                                color: Theme.ink
                            }
                            // Past what the rows hold, the whole text is one
                            // step away, before the lines it stands for.
                            Button {
                                objectName: "showAll"
                                Layout.topMargin: 4
                                visible: commandLines.visible && commandLines.laidOut.cut
                                text: qsTr("Show all")
                                onClicked: commandText.show(modelData.command)
                                onActiveFocusChanged: if (activeFocus) list.bringIntoView(this)
                            }
                            // The command as it runs, every character of it
                            // in view, in a fixed-width face, its lines ending
                            // only at its spaces and its line breaks: no
                            // option reads as two, and a word longer than a
                            // line is marked where it goes on.
                            WhatRunsLines {
                                id: commandLines
                                objectName: "actionCommand"
                                Layout.fillWidth: true
                                Layout.topMargin: 2
                                visible: modelData.command !== undefined
                                laidOut: root.linesFit
                                         ? ViewText.shownLines(modelData.commandPieces ?? [], font, rows.width - 64,
                                                               root.orangeText, root.foreignInk)
                                         : root.noLines
                                font: ViewText.commandFace
                                color: Theme.ink
                            }
                            Label {
                                objectName: "actionCannotRun"
                                Layout.fillWidth: true
                                Layout.topMargin: 2
                                visible: modelData.cannotRun !== undefined
                                text: modelData.cannotRun ?? ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: root.orangeText
                                font.pixelSize: 11
                                font.weight: Font.Medium
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: modelData.requiresConfirmation === true
                                text: qsTr("Asks for confirmation on the device")
                                color: Theme.muted
                                font.pixelSize: 11
                            }
                        }
                    }
                }
            }
        }

        Label {
            id: warning
            objectName: "consentWarning"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 4
            visible: root.advanced
            text: ViewText.lastWordsJoined(qsTr("This widget can run arbitrary commands with your account's access. "
                                                + "Only allow it if you trust its source."))
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            color: root.orangeText
            font.pixelSize: 11
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.14)
        }

        RowLayout {
            id: answers
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14

            Button {
                objectName: "notNow"
                text: qsTr("Not now")
                // Lit once the sheet takes keys: a click meant for the window
                // behind a sheet that opened by itself answers nothing either.
                enabled: !root.keysPaused
                onClicked: root.decline()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "allow"
                text: qsTr("Allow")
                enabled: !root.keysPaused
                // The accent marks the default answer, which a command has none of.
                highlighted: !root.advanced
                onClicked: root.approve()
            }
        }
    }
}
