#pragma once

#include <QImage>

#include <string_view>

namespace dovel {

// The bytes as a QR code at error-correction level L: black modules on
// white, a quiet zone of four modules around them, every module `scale`
// pixels square. A null image when the bytes cannot be encoded (too long)
// or the scale is below 1. The size depends only on the bytes and the scale.
QImage makeQRImage(std::string_view bytes, int scale);

}  // namespace dovel
