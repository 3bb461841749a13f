import QtQuick
import Dovel
import "Scene.js" as Scene

// The first widget's menu once two devices have long names that part only
// at their ends: each "Show on …" keeps its name's end.
RootView {
    id: root

    readonly property string upstairs: "The tablet on the shelf beside the window over the sink, upstairs"

    Component.onCompleted: {
        Devices.renameDevice("kitchen", upstairs)
        Devices.renameDevice("desk", "The tablet on the shelf beside the window over the sink, downstairs")
    }
    // Opens once the hub has taken the names.
    Timer {
        interval: 50
        running: true
        repeat: true
        onTriggered: {
            if (Scene.named(root, "tile-kitchen").name !== root.upstairs) return
            running = false
            Scene.named(root, "statusView").openWidgetMenu(Scene.startingWith(root, "row-"), 50, 30)
        }
    }
}
