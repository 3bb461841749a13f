import QtQml
import Dovel

// Why the hub does not listen, in a person's words: what happened to which
// port, and that Dovel keeps trying. Empty while there is no such problem.
QtObject {
    // As HubController.listenProblem gives it: failure, port and reason.
    property var problem: HubController.listenProblem

    readonly property string text: {
        switch (problem.failure) {
        case "portInUse":
            return qsTr("Port %1 is in use by another program, so devices can't reach Dovel. "
                        + "Dovel keeps trying and shows the code as soon as the port is free.").arg(problem.port)
        case "notPermitted":
            return qsTr("This computer doesn't let Dovel use port %1, so devices can't reach it. "
                        + "Check your firewall or security settings; Dovel keeps trying.").arg(problem.port)
        case "addressUnavailable":
            return qsTr("Dovel can't open port %1 on this computer's network address, so devices can't reach it. "
                        + "Dovel keeps trying and shows the code once the address is back.").arg(problem.port)
        case "other":
            return qsTr("Dovel can't open port %1 (%2), so devices can't reach it. Dovel keeps trying.")
                .arg(problem.port).arg(problem.reason)
        }
        return ""
    }
}
