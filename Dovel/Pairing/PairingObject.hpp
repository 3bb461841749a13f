#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <memory>

#include "Dovel/Core/ObservedProperty.hpp"
#include "Dovel/Core/QmlSingleton.hpp"
#include "Dovel/Pairing/PairingHost.hpp"
#include "Dovel/Pairing/QRImageProvider.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

// The pairing host as the views see it: the QML singleton `Pairing`. Lives
// on the GUI thread with the service it shows.
class PairingObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Pairing)
  QML_SINGLETON
  // The pairing code's image URL (served by the provider makeImageProvider
  // gives; draw it without smoothing); empty while there is no code.
  Q_PROPERTY(QString qrImageSource READ qrImageSource NOTIFY qrImageChanged)

 public:
  // Shows `host` (not owned; outlives this) and becomes the instance
  // create() hands to QML.
  explicit PairingObject(PairingHost& host, QObject* parent = nullptr);
  static PairingObject* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<PairingObject>::create(); }

  [[nodiscard]] QString qrImageSource() const;
  // A provider of the pairing code for the engine, which owns it; register
  // it under QRImageProvider::providerId.
  [[nodiscard]] QRImageProvider* makeImageProvider() const { return new QRImageProvider(qrSlot_); }

 Q_SIGNALS:
  void qrImageChanged();

 private:
  void qrImageDidChange();

  PairingHost& host_;  // not owned; outlives this
  QmlSingleton<PairingObject> singleton_{this};
  const std::shared_ptr<QRImageProvider::Slot> qrSlot_ = std::make_shared<QRImageProvider::Slot>();
  quint64 qrGeneration_ = 0;  // 0: no code
  Subscription qrSubscription_;

  DOVEL_OBSERVED(bool, pairingHostAvailable, host_.pairingHostAvailable())
  DOVEL_OBSERVED(bool, pairingHostTethered, host_.pairingHostTethered())
};

}  // namespace dovel
