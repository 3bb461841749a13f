/*
 * Splits an image id into a symbol name and a hex colour after the last slash, then draws it
 * through symbolImage at a clamped square size.
 */
#include "Dovel/Theme/SymbolImageProvider.hpp"

#include <algorithm>

#include "Dovel/Theme/SymbolIcons.hpp"

namespace dovel {

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const int asked = std::max(requestedSize.width(), requestedSize.height());
  // A request of 1024 gives 512, no size gives 32, and the result is never below 1.
  const int side = std::clamp(asked > 0 ? asked : defaultSide, 1, largestSide);
  if (size) *size = QSize(side, side);
  const auto slash = id.lastIndexOf('/');
  // An id without a slash, such as "clock", or with bad hex after it, is drawn in black.
  const QColor color = slash < 0 ? QColor(Qt::black) : QColor("#" + id.mid(slash + 1));
  // The name is everything before the last slash; unknown names fall back inside symbolImage.
  return symbolImage(slash < 0 ? id : id.left(slash), side, color.isValid() ? color : QColor(Qt::black));
}

}  // namespace dovel
