#include "Dovel/Devices/DevicesObject.hpp"

#include <QColor>

#include "DovelKit/Theme/DovelPalette.hpp"

namespace dovel {

DevicesObject::DevicesObject(DeviceService& devices, const Observable<bool>& looksDark, QObject* parent)
    : QObject(parent), devices_(devices), looksDark_(looksDark) {
  updateRows();
  devices_.setChirpHandler([this](const BirdChirp& chirp) { Q_EMIT birdChirp(toQml(chirp.deviceId), chirp.ring); });
}

DevicesObject::~DevicesObject() { devices_.setChirpHandler({}); }

void DevicesObject::updateRows() {
  pairedDevices_.setDevices(devices_.pairedDevices().value(), devices_.connectedDeviceIds().value());
}

QVariantList DevicesObject::devicesShowing(const QString& widgetId) const {
  QVariantList colours;
  for (auto index : devices_.devicesShowing(widgetId.toStdString())) {
    const auto& tint = DovelPalette::birds[static_cast<std::size_t>(index)];
    const auto& rgb = looksDark_.value() ? tint.dark : tint.light;
    colours.append(QColor(static_cast<int>(rgb.r), static_cast<int>(rgb.g), static_cast<int>(rgb.b)));
  }
  return colours;
}

}  // namespace dovel
