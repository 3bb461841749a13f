#include "Dovel/Widgets/WidgetIconProvider.hpp"

#include <QUrl>

#include "Dovel/Widgets/WidgetIconDecoding.hpp"

namespace dovel {

WidgetIconProvider::WidgetIconProvider(Loader load)
    : QQuickImageProvider(QQuickImageProvider::Image), load_(std::move(load)) {}

QImage WidgetIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const QString widgetId = QUrl::fromPercentEncoding(id.section('/', 0, 0).toUtf8());
  const auto bytes = load_(widgetId.toStdString());
  if (!bytes) return {};
  auto image =
      decodeIconPNG(QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
  if (!image) return {};
  if (size) *size = image->size();
  if (requestedSize.isValid() && !requestedSize.isEmpty()) {
    return image->scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return *image;
}

}  // namespace dovel
