import QtQuick
import QtQuick.Templates as T

T.Label {
    color: palette.windowText
    linkColor: palette.link
}
