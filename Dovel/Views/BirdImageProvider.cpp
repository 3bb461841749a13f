/*
 * Serves the tray bird to QML as a square image. The side is the larger requested dimension, or 64
 * when no size is asked for; any id other than "bird" gives an empty image, with the size still
 * reported.
 */
#include "Dovel/Views/BirdImageProvider.hpp"

#include <algorithm>

#include "Dovel/Views/BirdIcon.hpp"

namespace dovel {

namespace {

constexpr int defaultSide = 64;

}  // namespace

BirdImageProvider::BirdImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage BirdImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const int asked = std::max(requestedSize.width(), requestedSize.height());
  const int side = asked > 0 ? asked : defaultSide;
  if (size) *size = QSize(side, side);
  if (id != "bird") return {};
  return birdImage(side, trayBirdColor());
}

}  // namespace dovel
