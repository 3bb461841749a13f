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

 public:
  // Shows `devices`, with the tints of the look `looksDark` tells (neither
  // owned; both outlive this), and becomes the instance create() hands to QML.
  DevicesObject(DeviceService& devices, const Observable<bool>& looksDark, QObject* parent = nullptr);
  ~DevicesObject() override;
  static DevicesObject* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<DevicesObject>::create(); }

  [[nodiscard]] PairedDeviceListModel* pairedDevices() { return &pairedDevices_; }
  [[nodiscard]] bool openWidgetsAnimated() const { return devices_.openWidgets().value().animated; }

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
  // The tint colours of the devices showing the widget, in pairing order,
  // for the current look. A binding re-reads it when it also names
  // pairedDevices.count, openWidgetsByDevice and Appearance.looksDark.
  Q_INVOKABLE QVariantList devicesShowing(const QString& widgetId) const;

 Q_SIGNALS:
  // One pulse of one device; each tile filters by its device id.
  void birdChirp(const QString& deviceId, bool ring);

 private:
  DeviceService& devices_;             // not owned; outlives this
  const Observable<bool>& looksDark_;  // not owned; outlives this
  QmlSingleton<DevicesObject> singleton_{this};
  PairedDeviceListModel pairedDevices_;
  // Before the properties' own subscriptions: the rows are current when
  // connectedDeviceIdsChanged is heard.
  Subscription pairedDevicesSubscription_ = devices_.pairedDevices().observe([this] { updateRows(); });
  Subscription connectedSubscription_ = devices_.connectedDeviceIds().observe([this] { updateRows(); });

  DOVEL_OBSERVED(QStringList, connectedDeviceIds, devices_.connectedDeviceIds())
  // Device id to widget id.
  DOVEL_OBSERVED(QVariantMap, openWidgetsByDevice, devices_.openWidgets())

  // The rows follow the devices and which of them are connected.
  void updateRows();
};

}  // namespace dovel
