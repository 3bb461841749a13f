#pragma once

#include <QQuickImageProvider>

#include <functional>
#include <optional>
#include <string>

#include "Dovel/Widgets/DecodedIconCache.hpp"
#include "DovelKit/Crypto/DataEncoding.hpp"

namespace dovel {

// Serves widgets' PNG icons as "image://dovel-widget-icon/ID/KEY": ID is the
// widget id, percent-encoded; KEY (the icon's value) only makes a changed
// icon a new address. Bytes that are missing or fail decodeIconPNG give
// noPicture, which the view takes for none and shows its placeholder (an
// empty answer would make Qt warn each time a row shows). Views load these asynchronously
// and without Qt's cache; the loader runs on Qt's image threads, and each
// icon is decoded once for all views (DecodedIconCache).
class WidgetIconProvider : public QQuickImageProvider {
 public:
  static constexpr const char* providerId = "dovel-widget-icon";
  // The widget's stored icon bytes; must be safe to call from any thread.
  using Loader = std::function<std::optional<Bytes>(const std::string& widgetId)>;

  // The address of the widget's icon whose value is `iconValue`.
  static QString address(const QString& widgetId, const QString& iconValue);
  // One clear pixel: the answer for an icon that cannot be shown.
  static QImage noPicture();

  explicit WidgetIconProvider(Loader load);
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  const Loader load_;
  DecodedIconCache decoded_;
};

}  // namespace dovel
