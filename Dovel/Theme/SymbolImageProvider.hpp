#pragma once

#include <QQuickImageProvider>

namespace dovel {

// Serves the icon set to views as "image://dovel-symbol/NAME/RRGGBB" (the
// colour in hex, without "#"), at the size asked for (32 pixels when none
// is). Symbols.source builds these addresses.
class SymbolImageProvider : public QQuickImageProvider {
 public:
  static constexpr const char* providerId = "dovel-symbol";
  // The side, in pixels, when the view asks for no size, and the largest served.
  static constexpr int defaultSide = 32;
  static constexpr int largestSide = 512;

  SymbolImageProvider();
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace dovel
