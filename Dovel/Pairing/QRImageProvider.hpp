#pragma once

#include <QImage>
#include <QQuickImageProvider>

#include <memory>
#include <mutex>

namespace dovel {

// The pairing code as QML loads it: "image://dovel/qr?<n>", where n changes
// with every new code so that an Image loads it again. Any other id, or no
// code, gives an empty image.
// Thread-safe: the engine may ask from its loader threads while the GUI
// thread sets a new code.
class QRImageProvider final : public QQuickImageProvider {
 public:
  // The code the provider serves, shared with whoever sets it.
  class Slot {
   public:
    void set(QImage image);
    [[nodiscard]] QImage image() const;

   private:
    mutable std::mutex mutex_;
    QImage image_;  // protected by mutex_
  };

  // The provider's name in image URLs.
  static constexpr const char* providerId = "dovel";

  explicit QRImageProvider(std::shared_ptr<const Slot> slot);

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  const std::shared_ptr<const Slot> slot_;
};

}  // namespace dovel
