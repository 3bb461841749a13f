/*
 * Serves bird images by id: "bird" in the tray colour, "bird/RRGGBB" in that tint, on a square as
 * wide as the larger requested dimension, or defaultSide when none is asked.
 */
#include "Dovel/Theme/BirdImageProvider.hpp"

#include <algorithm>

#include "Dovel/Theme/BirdIcon.hpp"

namespace dovel {

BirdImageProvider::BirdImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage BirdImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  // A request of 40 × 24 gives a side of 40; 0 × 0 or negative sizes fall back to defaultSide.
  const int asked = std::max(requestedSize.width(), requestedSize.height());
  const int side = asked > 0 ? asked : defaultSide;
  if (size) *size = QSize(side, side);
  if (id == "bird") return birdImage(side, trayBirdColor());
  // "bird/RRGGBB": a device tile's bird in its tint.
  const QColor tint("#" + id.section('/', 1));
  // An id that is neither "bird" nor "bird/" plus a valid hex gets a null image, though the size
  // has already been reported.
  if (!id.startsWith("bird/") || !tint.isValid()) return {};
  return birdImage(side, tint);
}

}  // namespace dovel
