import QtQuick
import Dovel

// The pairing code as the hub keeps it current. Its modules are drawn as
// hard-edged squares: smoothing or mipmaps would blur them for a scanner.
// Empty while the computer has no address to offer.
Image {
    source: Pairing.qrImageSource
    smooth: false
    mipmap: false
    cache: false
    fillMode: Image.PreserveAspectFit
}
