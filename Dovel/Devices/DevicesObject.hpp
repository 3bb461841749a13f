#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

#include "Dovel/Core/ObservedProperty.hpp"
#include "Dovel/Core/QmlSingleton.hpp"
#include "Dovel/Devices/DeviceService.hpp"
#include "Dovel/Devices/PairedDeviceListModel.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

inline QVariantMap toQml(const OpenWidgets& open) { return toQml(open.byDevice); }

// The devices as the views see them: the QML singleton `Devices`. Lives on
// the GUI thread with the service it shows.
class DevicesObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Devices)
  QML_SINGLETON
  Q_PROPERTY(PairedDeviceListModel* pairedDevices READ pairedDevices CONSTANT)
  // Whether the last change of openWidgetsByDevice added or removed a device.
  Q_PROPERTY(bool openWidgetsAnimated READ openWidgetsAnimated NOTIFY openWidgetsByDeviceChanged)
  // Widget id to the tint colours of the devices showing it, in pairing
  // order, for the current look. Changes whenever a device, its tint, what
  // it shows or the look does; a widget no device shows has no entry.
  Q_PROPERTY(QVariantMap tintsShowing READ tintsShowing NOTIFY tintsShowingChanged)

 public:
  // Shows `devices`, with the tints of the look `looksDark` tells (neither
  // owned; both outlive this), and becomes the instance create() hands to QML.
  DevicesObject(DeviceService& devices, const Observable<bool>& looksDark, QObject* parent = nullptr);
  ~DevicesObject() override;
  static DevicesObject* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<DevicesObject>::create(); }

  [[nodiscard]] PairedDeviceListModel* pairedDevices() { return &pairedDevices_; }
  [[nodiscard]] bool openWidgetsAnimated() const { return devices_.openWidgets().value().animated; }
  [[nodiscard]] QVariantMap tintsShowing() const { return tintsShowing_; }

  // The device menu. The name is passed raw: the service trims it.
  Q_INVOKABLE void forgetDevice(const QString& deviceId) { devices_.forgetDevice(deviceId.toStdString()); }
  Q_INVOKABLE void forgetAllDevices() { devices_.forgetAllDevices(); }
  Q_INVOKABLE void renameDevice(const QString& deviceId, const QString& name) {
    devices_.renameDevice(deviceId.toStdString(), name.toStdString());
  }
  Q_INVOKABLE void setBirdColor(const QString& deviceId, int index) {
    devices_.setBirdColor(deviceId.toStdString(), index);
  }
  Q_INVOKABLE void openWidget(const QString& widgetId) { devices_.openWidget(widgetId.toStdString()); }
  Q_INVOKABLE void openWidgetOnDevice(const QString& widgetId, const QString& deviceId) {
    devices_.openWidget(widgetId.toStdString(), deviceId.toStdString());
  }

 Q_SIGNALS:
  // One pulse of one device; each tile filters by its device id.
  void birdChirp(const QString& deviceId, bool ring);
  void tintsShowingChanged();

 private:
  DeviceService& devices_;             // not owned; outlives this
  const Observable<bool>& looksDark_;  // not owned; outlives this
  QmlSingleton<DevicesObject> singleton_{this};
  PairedDeviceListModel pairedDevices_;
  // Before the properties' own subscriptions: the rows are current when
  // connectedDeviceIdsChanged is heard.
  Subscription pairedDevicesSubscription_ = devices_.pairedDevices().observe([this] { updateRows(); });
  Subscription connectedSubscription_ = devices_.connectedDeviceIds().observe([this] { updateRows(); });
  QVariantMap tintsShowing_;
  Subscription tintDevicesSubscription_ = devices_.pairedDevices().observe([this] { updateTints(); });
  Subscription tintWidgetsSubscription_ = devices_.openWidgets().observe([this] { updateTints(); });
  Subscription tintLookSubscription_ = looksDark_.observe([this] { updateTints(); });

  DOVEL_OBSERVED(QStringList, connectedDeviceIds, devices_.connectedDeviceIds())
  // Device id to widget id.
  DOVEL_OBSERVED(QVariantMap, openWidgetsByDevice, devices_.openWidgets())

  // The rows follow the devices and which of them are connected.
  void updateRows();
  // The tints follow the devices, what they show and the look; the signal
  // comes only when they changed.
  void updateTints();
};

}  // namespace dovel
