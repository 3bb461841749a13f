/*
 * Serves widget icons to QML image requests. address builds the URL. requestImage loads the bytes
 * through the loader, decodes them through the shared DecodedIconCache and scales the result when
 * asked.
 */
#include "Dovel/Widgets/WidgetIconProvider.hpp"

#include <QHash>
#include <QUrl>

namespace dovel {

QString WidgetIconProvider::address(const QString& widgetId, const QString& iconValue) {
  // The last segment is the hex hash of the icon value, so a changed value gives a new URL that no
  // view has yet.
  return QStringLiteral("image://%1/%2/%3")
      .arg(providerId, QString::fromUtf8(QUrl::toPercentEncoding(widgetId)), QString::number(qHash(iconValue), 16));
}

QImage WidgetIconProvider::noPicture() {
  QImage clear(1, 1, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  return clear;
}

WidgetIconProvider::WidgetIconProvider(Loader load)
    : QQuickImageProvider(QQuickImageProvider::Image), load_(std::move(load)) {}

QImage WidgetIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  // Only the first path segment names the widget; the hash segment is not read here.
  const std::string widgetId = QUrl::fromPercentEncoding(id.section('/', 0, 0).toUtf8()).toStdString();
  const auto bytes = load_(widgetId);
  if (!bytes) return noPicture();
  auto image = decoded_.image(
      widgetId, QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
  if (!image) return noPicture();
  if (size) *size = image->size();
  // Scales only when a non-empty size is requested, keeping the aspect ratio. `size` still reports
  // the unscaled size.
  if (requestedSize.isValid() && !requestedSize.isEmpty()) {
    return image->scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return *image;
}

}  // namespace dovel
