#include "Dovel/Widgets/WidgetIconDecoding.hpp"

#include <QBuffer>
#include <QImageReader>

#include "Dovel/Widgets/PNGRenderingChunks.hpp"

namespace dovel {

std::optional<QImage> decodeIconPNG(const QByteArray& bytes) {
  // Anything but a well-framed PNG is refused before a decoder sees it, and
  // the decoder sees only the chunks that draw.
  const auto drawn = pngRenderingChunks(bytes);
  if (!drawn) return std::nullopt;
  QBuffer buffer;
  buffer.setData(*drawn);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(maxIconMegabytes);
  const QSize size = reader.size();  // from the header, before any pixel is decoded
  if (!size.isValid() || size.isEmpty() || size.width() > maxIconSide || size.height() > maxIconSide)
    return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  return image;
}

}  // namespace dovel
