#include "Dovel/Devices/PairedDeviceListModel.hpp"

namespace dovel {

PairedDeviceListModel::PairedDeviceListModel(QObject* parent) : KeyedListModel(parent) {}

int PairedDeviceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

QVariant PairedDeviceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& device = devices_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case deviceIdRole: return QString::fromStdString(device.deviceId);
    case deviceNameRole: return QString::fromStdString(device.deviceName);
    case pairedAtRole: return device.pairedAt;
    case lastSeenAtRole: return device.lastSeenAt;
    case birdIndexRole: return device.birdIndex ? QVariant(static_cast<qlonglong>(*device.birdIndex)) : QVariant();
    case deviceKindRole: return device.deviceKind ? QVariant(QString::fromStdString(*device.deviceKind)) : QVariant();
    default: return {};
  }
}

QHash<int, QByteArray> PairedDeviceListModel::roleNames() const {
  return {{deviceIdRole, "deviceId"},   {deviceNameRole, "deviceName"}, {pairedAtRole, "pairedAt"},
          {lastSeenAtRole, "lastSeenAt"}, {birdIndexRole, "birdIndex"},   {deviceKindRole, "deviceKind"}};
}

void PairedDeviceListModel::setDevices(const std::vector<PairingRecord>& devices) {
  if (devices == devices_) return;
  const auto before = rowCount();
  replaceRows(devices_, devices, [](const auto& row) { return row.deviceId; });
  if (rowCount() != before) Q_EMIT countChanged();
}

}  // namespace dovel
