#include "Dovel/Widgets/WidgetIconDecoding.hpp"

#include <QBuffer>
#include <QImageReader>

namespace dovel {

std::optional<QImage> decodeIconPNG(const QByteArray& bytes) {
  // Anything else is refused before a decoder sees it.
  static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
  if (!bytes.startsWith(signature)) return std::nullopt;
  QBuffer buffer;
  buffer.setData(bytes);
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
