#include "Dovel/Pairing/QRImageProvider.hpp"

namespace dovel {

void QRImageProvider::Slot::set(QImage image) {
  std::lock_guard lock(mutex_);
  image_ = std::move(image);
}

QImage QRImageProvider::Slot::image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

QRImageProvider::QRImageProvider(std::shared_ptr<const Slot> slot)
    : QQuickImageProvider(QQuickImageProvider::Image), slot_(std::move(slot)) {}

QImage QRImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  // The code is drawn at its own size: scaling by the engine would blur its modules.
  Q_UNUSED(requestedSize);
  QImage image = id.startsWith(QStringLiteral("qr")) ? slot_->image() : QImage();
  if (size) *size = image.size();
  return image;
}

}  // namespace dovel
