/*
 * Mirrors the DeviceService into QML. The rows and the tint map are rebuilt from the service's
 * observables, and service chirps are re-emitted as birdChirp. The constructor fills both once and
 * installs the handler, and the destructor clears it so that the service no longer calls into this
 * object.
 */
#include "Dovel/Devices/DevicesObject.hpp"

#include <QColor>

#include "DovelKit/Theme/DovelPalette.hpp"

namespace dovel {

DevicesObject::DevicesObject(DeviceService& devices, const Observable<bool>& looksDark, QObject* parent)
    : QObject(parent), devices_(devices), looksDark_(looksDark) {
  updateRows();
  updateTints();
  devices_.setChirpHandler([this](const BirdChirp& chirp) { Q_EMIT birdChirp(toQml(chirp.deviceId), chirp.ring); });
}

DevicesObject::~DevicesObject() { devices_.setChirpHandler({}); }

void DevicesObject::updateRows() {
  pairedDevices_.setDevices(devices_.pairedDevices().value(), devices_.connectedDeviceIds().value());
}

void DevicesObject::updateTints() {
  QVariantMap tints;
  for (const auto& [device, widgetId] : devices_.openWidgets().value().byDevice) {
    const auto key = QString::fromStdString(widgetId);
    // Several devices can show one widget, and devicesShowing already collects them all.
    if (tints.contains(key)) continue;
    QVariantList colours;
    for (auto index : devices_.devicesShowing(widgetId)) {
      // deviceTintIndex wraps every index into the six tints, so this lookup stays in range.
      const auto& tint = DovelPalette::birds[static_cast<std::size_t>(index)];
      const auto& rgb = looksDark_.value() ? tint.dark : tint.light;
      colours.append(QColor(static_cast<int>(rgb.r), static_cast<int>(rgb.g), static_cast<int>(rgb.b)));
    }
    // A device that is not paired shows nothing here.
    if (!colours.isEmpty()) tints.insert(key, colours);
  }
  if (tints == tintsShowing_) return;
  tintsShowing_ = std::move(tints);
  Q_EMIT tintsShowingChanged();
}

}  // namespace dovel
