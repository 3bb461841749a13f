import QtQuick
import Dovel

// The onboarding's first page, as a fresh install shows it.
OnboardingView {}
