#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace dovel {

// Icons come from outside (whoever published the widget), so decoding is
// bounded: PNG only (no guessing of other formats), only the chunks that
// draw (pngRenderingChunks), at most maxIconSide pixels a side, at most
// maxIconMegabytes of memory for the decoder.
inline constexpr int maxIconSide = 1024;
inline constexpr int maxIconMegabytes = 16;

// The picture in `bytes`; nothing when they are empty, not a PNG, too large,
// or do not decode.
std::optional<QImage> decodeIconPNG(const QByteArray& bytes);

}  // namespace dovel
