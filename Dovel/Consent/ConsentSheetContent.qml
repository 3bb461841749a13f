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
    // summaryPieces, command, commandPieces, showAll, advanced,
    // requiresConfirmation, cannotRun.
    property var actions: []
    // The sheet's showing of what runs, made with its question: it decided
    // the rows' pieces and keeps what they cut, and decides the name and a
    // whole text, so that one text shows alike in its row and whole.
    property WhatRunsShowing showing: null
    readonly property bool advanced: actions.some(action => action.advanced)
    // Every "Show all" of the rows, in order, as {row, position} (its
    // position among its row's): Tab goes through them, then the answers
    // that take keys, and round, rows not yet made in view included.
    readonly property var showAllStops: {
        const stops = []
        for (let index = 0; index < actions.length; ++index) {
            const count = actions[index].showAll ? actions[index].showAll.length : 0
            for (let position = 0; position < count; ++position)
                stops.push({ row: index, position: position })
        }
        return stops
    }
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
    // stay in the window whatever the name and the commands. Before it has
    // a window, the rows take the least room: as tall as all of them, the
    // list would make every row at once.
    property real maximumHeight: Window.height > 0 ? Window.height - 32 : 0

    // The rows' lines are laid out once the rows have their width.
    readonly property bool linesFit: list.width > 64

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

    // Gives the keys to what follows (or, not `forward`, comes before) the
    // `position`-th stop of the Tab order: the rows' "Show all" by
    // showAllStops, their row brought into view, then the answers that take keys.
    function tabOn(position, forward) {
        const answers = [notNow, allow].filter(answer => answer.enabled)
        const stops = showAllStops.length + answers.length
        const next = (position + (forward ? 1 : stops - 1)) % stops
        if (next >= showAllStops.length) {
            answers[next - showAllStops.length].forceActiveFocus(Qt.TabFocusReason)
            return
        }
        const stop = showAllStops[next]
        list.positionViewAtIndex(stop.row, ListView.Contain)
        list.itemAtIndex(stop.row).showAllAt(stop.position).forceActiveFocus(Qt.TabFocusReason)
    }
    // The stop of the `position`-th "Show all" of the row of `index`.
    function stopOf(index, position) {
        return showAllStops.findIndex(stop => stop.row === index && stop.position === position)
    }
    // Tab on an answer, or on the sheet itself (`answer` null), which
    // stands before the first stop. Without a "Show all" the answers are
    // all there is, and Tab goes as it always does.
    function tabFrom(answer, forward, event) {
        if (showAllStops.length === 0) {
            event.accepted = false
            return
        }
        const answers = [notNow, allow].filter(answer => answer.enabled)
        tabOn(answer === null ? (forward ? -1 : 0) : showAllStops.length + answers.indexOf(answer), forward)
    }
    Keys.onTabPressed: event => tabFrom(null, true, event)
    Keys.onBacktabPressed: event => tabFrom(null, false, event)

    // Return and Enter stay in the sheet: the window behind it hears neither.
    // The arrows, Page Up and Down, Home and End scroll the rows.
    Keys.onPressed: event => {
        const line = ViewText.rowFace.pixelSize * 1.5
        const steps = {
            [Qt.Key_Up]: -line, [Qt.Key_Down]: line,
            [Qt.Key_PageUp]: -list.height, [Qt.Key_PageDown]: list.height
        }
        if (event.key === Qt.Key_Home || event.key === Qt.Key_End)
            list.scrollToEnd(event.key === Qt.Key_End)
        else if (steps[event.key] !== undefined)
            list.scrollBy(steps[event.key])
        else
            event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    }

    // While a whole text is open, its keys are its own.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: root.visible && !root.keysPaused && !wholeText.opened
        onActivated: root.decline()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible && root.returnAllows && !wholeText.opened
        onActivated: root.approve()
    }

    WholeTextSheet {
        id: wholeText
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
        // edge ends clear of the text beyond, fading out as it goes. A row
        // is made as it comes into view: a widget of thousands of actions
        // shows as fast as one of a few.
        ListView {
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
            readonly property real scrolledHeight: contentHeight + topMargin + bottomMargin
            Layout.preferredHeight: Math.min(scrolledHeight, maximumHeight)
            topMargin: inset
            bottomMargin: inset
            spacing: 10
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // The keys scroll the sheet (see scrollBy), never a current row.
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false
            // By index: the actions as a model would be copied whole.
            model: root.actions.length

            // Scrolls so that `item`, among the rows, shows whole.
            function bringIntoView(item) {
                const top = item.mapToItem(contentItem, 0, 0).y
                if (top < contentY)
                    contentY = Math.max(top - inset, originY - topMargin)
                else if (top + item.height > contentY + height)
                    contentY = Math.min(top + item.height + inset - height, originY + contentHeight + bottomMargin - height)
            }
            // Scrolls by `step`, within the rows.
            function scrollBy(step) {
                const first = originY - topMargin
                const last = Math.max(first, originY + contentHeight + bottomMargin - height)
                contentY = Math.max(first, Math.min(last, contentY + step))
            }
            // Scrolls to the first row, or to the last, its margin in view:
            // the rows between are not made.
            function scrollToEnd(last) {
                if (last)
                    positionViewAtEnd()
                else
                    positionViewAtBeginning()
                scrollBy(last ? Infinity : -Infinity)
            }
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                policy: list.scrolledHeight > list.maximumHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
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

            // 64 of the width is the margins and the mark beside the texts.
            delegate: ConsentActionRow {
                id: row
                required property int index
                x: 20
                width: list.width - 40
                action: root.actions[row.index]
                linesWidth: root.linesFit ? list.width - 64 : 0
                warningColor: root.orange
                markColor: root.orangeText
                foreignInk: root.foreignInk
                onShowWhole: whole => wholeText.show(whole)
                // The row stays made while its button holds the keys.
                onShowAllFocused: button => {
                    list.currentIndex = row.index
                    list.bringIntoView(button)
                }
                onTabbed: (position, forward) => root.tabOn(root.stopOf(row.index, position), forward)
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
                id: notNow
                objectName: "notNow"
                text: qsTr("Not now")
                // Lit once the sheet takes keys: a click meant for the window
                // behind a sheet that opened by itself answers nothing either.
                enabled: !root.keysPaused
                onClicked: root.decline()
                Keys.onTabPressed: event => root.tabFrom(this, true, event)
                Keys.onBacktabPressed: event => root.tabFrom(this, false, event)
            }
            Item { Layout.fillWidth: true }
            Button {
                id: allow
                objectName: "allow"
                text: qsTr("Allow")
                enabled: !root.keysPaused
                // The accent marks the default answer, which a command has none of.
                highlighted: !root.advanced
                onClicked: root.approve()
                Keys.onTabPressed: event => root.tabFrom(this, true, event)
                Keys.onBacktabPressed: event => root.tabFrom(this, false, event)
            }
        }
    }
}
