import QtQuick
import Dovel

// The onboarding's pairing page: "Get started" pressed as the view opens.
OnboardingView {
    id: view
    Component.onCompleted: view.flow.advance()
}
