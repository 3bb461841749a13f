#pragma once

#include <QQuickImageProvider>

namespace dovel {

// Serves the bird to views and the tray as "image://dovel-bird/bird", or in
// a colour as "image://dovel-bird/bird/RRGGBB", at the size asked for (64
// pixels when none is).
class BirdImageProvider : public QQuickImageProvider {
 public:
  static constexpr const char* providerId = "dovel-bird";
  // The side, in pixels, when the view asks for no size.
  static constexpr int defaultSide = 64;

  BirdImageProvider();
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace dovel
