import QtQuick
import Dovel

// The main window after onboarding: three devices (two connected), widgets
// with a symbol, an emoji, a PNG, an unusable PNG and no icon.
RootView {}
