import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovel

// The gallery: the built-in widgets to add or update and the published
// ones to show, under a tab picker. It keeps only which tab is chosen and
// which row waits in the action preview or the replace-changes question.
Item {
    id: gallery

    property string tab: "builtIn"
    // The built-in rows waiting on the two questions: the preview's with its
    // actions as Widgets named them, the update's as the model gives it.
    property var pendingInstall: null
    property var divergedUpdate: null
    // The row whose actions are being named for the preview.
    property var namingPreview: null
    // A question is open: the keys are its own.
    readonly property bool asking: pendingInstall !== null || divergedUpdate !== null

    function add(row) {
        if (GalleryRules.addShowsActionPreview(row.slug, Consent.autoConsentEnabled)) {
            namingPreview = {slug: row.slug, name: row.name};
            Widgets.previewBuiltIn(row.slug);
        } else {
            Widgets.installBuiltIn(row.slug);
        }
    }
    // The sheet lets its showing go as it closes.
    function closePreview() {
        const showing = pendingInstall.showing;
        pendingInstall = null;
        Widgets.letPreviewGo(showing);
    }
    function update(row) {
        if (row.updateReplacesEdits)
            divergedUpdate = {slug: row.slug, name: row.name};
        else
            Widgets.updateBuiltIn(row.slug);
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: tabs.implicitHeight + 24
            color: Theme.bg

            GalleryTabs {
                id: tabs
                objectName: "galleryTabs"
                anchors.centerIn: parent
                current: gallery.tab
                onChosen: key => gallery.tab = key
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.12)
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BuiltInTab {
                objectName: "builtInTab"
                onKeysLeftCards: tabs.forceActiveFocus(Qt.TabFocusReason)
                anchors.fill: parent
                opacity: gallery.tab === "builtIn" ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                onAddClicked: row => gallery.add(row)
                onUpdateClicked: row => gallery.update(row)
            }
            CustomTab {
                objectName: "customTab"
                anchors.fill: parent
                opacity: gallery.tab === "custom" ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            }
        }
    }

    // The next tab, or the one before, from anywhere in the window, as tabbed windows do.
    Shortcut {
        sequences: ["Ctrl+Tab", "Ctrl+PgDown"]
        enabled: !gallery.asking
        autoRepeat: false
        onActivated: tabs.step(1, true)
    }
    // Ctrl+Shift+Tab once: X11 sends it as Backtab, which matches "Ctrl+Backtab"
    // as well, and a key that two sequences match activates neither.
    Shortcut {
        sequences: ["Ctrl+Shift+Tab", "Ctrl+PgUp"]
        enabled: !gallery.asking
        autoRepeat: false
        onActivated: tabs.step(-1, true)
    }

    Connections {
        target: Widgets
        function onBuiltInPreviewRead(slug, actions, showing) {
            // A read no sheet asked for, as a double click's second.
            if (gallery.namingPreview === null || gallery.namingPreview.slug !== slug) {
                Widgets.letPreviewGo(showing);
                return;
            }
            gallery.pendingInstall = {slug: slug, name: gallery.namingPreview.name, previewActions: actions,
                                      showing: showing};
            gallery.namingPreview = null;
        }
    }
    ActionPreviewSheet {
        row: gallery.pendingInstall
        onAllowed: row => {
            Widgets.installBuiltIn(row.slug);
            gallery.closePreview();
        }
        onDeclined: gallery.closePreview()
    }
    ReplaceChangesAlert {
        row: gallery.divergedUpdate
        onConfirmed: row => Widgets.updateBuiltIn(row.slug)
        onDismissed: gallery.divergedUpdate = null
    }
}
