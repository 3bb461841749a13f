/*
 * Copies each QR image the host reports into the slot the image provider serves, and numbers every
 * non-null image so the QML URL changes and the Image reloads.
 */
#include "Dovel/Pairing/PairingObject.hpp"

namespace dovel {

PairingObject::PairingObject(PairingHost& host, QObject* parent) : QObject(parent), host_(host) {
  qrImageDidChange();
  qrSubscription_ = host_.qrImage().observe([this] { qrImageDidChange(); });
}

void PairingObject::qrImageDidChange() {
  const auto& image = host_.qrImage().value();
  qrSlot_->set(image);
  const auto before = qrGeneration_;
  // A null image resets to 0, giving an empty source, so a repeated null emits nothing; otherwise
  // 3 becomes 4.
  qrGeneration_ = image.isNull() ? 0 : before + 1;
  if (qrGeneration_ != before) Q_EMIT qrImageChanged();
}

QString PairingObject::qrImageSource() const {
  if (qrGeneration_ == 0) return {};
  return QStringLiteral("image://%1/qr?%2").arg(QRImageProvider::providerId).arg(qrGeneration_);
}

}  // namespace dovel
