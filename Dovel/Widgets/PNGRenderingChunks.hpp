#pragma once

#include <QByteArray>

#include <optional>

namespace dovel {

// The PNG in `bytes` with only the chunks that draw the picture: IHDR,
// PLTE, IDAT, IEND and the small fixed-size tRNS, gAMA, cHRM and sRGB.
// Text, profiles and every other ancillary chunk are dropped unread, so a
// decoder never inflates them (a few hundred kilobytes of compressed text
// can stand for gigabytes). Nothing when the signature, a chunk's framing
// or its type is broken, a chunk runs past the end, IEND never comes, or a
// critical chunk is one no decoder would know.
std::optional<QByteArray> pngRenderingChunks(const QByteArray& bytes);

}  // namespace dovel
