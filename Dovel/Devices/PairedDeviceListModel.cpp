/*
 * Holds one row per paired device, with its colour index, tint index and connected flag, and
 * serves them to QML by role. setDevices rebuilds every row from the service's lists. It hands
 * them to replaceRows keyed by device id, and emits countChanged only when the number of rows
 * changes.
 */
#include "Dovel/Devices/PairedDeviceListModel.hpp"

#include "Dovel/Devices/DeviceTint.hpp"

namespace dovel {

PairedDeviceListModel::PairedDeviceListModel(QObject* parent) : KeyedListModel(parent) {}

int PairedDeviceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PairedDeviceListModel::data(const QModelIndex& index, int role) const {
  // A row past the end returns an invalid QVariant rather than indexing out of range.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  const auto& device = row.device;
  switch (role) {
    case deviceIdRole:
      return QString::fromStdString(device.deviceId);
    case deviceNameRole:
      return QString::fromStdString(device.deviceName);
    case pairedAtRole:
      return device.pairedAt;
    case lastSeenAtRole:
      return device.lastSeenAt;
    case birdIndexRole:
      // An unset tint or kind returns an invalid QVariant, which QML reads as undefined.
      return device.birdIndex ? QVariant(static_cast<qlonglong>(*device.birdIndex)) : QVariant();
    case deviceKindRole:
      return device.deviceKind ? QVariant(QString::fromStdString(*device.deviceKind)) : QVariant();
    case colorIndexRole:
      return static_cast<qlonglong>(row.colorIndex);
    case tintIndexRole:
      return static_cast<qlonglong>(row.tintIndex);
    case connectedRole:
      return row.connected;
    default:
      return {};
  }
}

QHash<int, QByteArray> PairedDeviceListModel::roleNames() const {
  return {{deviceIdRole, "deviceId"},     {deviceNameRole, "deviceName"}, {pairedAtRole, "pairedAt"},
          {lastSeenAtRole, "lastSeenAt"}, {birdIndexRole, "birdIndex"},   {deviceKindRole, "deviceKind"},
          {colorIndexRole, "colorIndex"}, {tintIndexRole, "tintIndex"},   {connectedRole, "connected"}};
}

void PairedDeviceListModel::setDevices(const std::vector<PairingRecord>& devices,
                                       const std::set<std::string>& connectedDeviceIds) {
  // The derived values live in the rows, so that a device moving up the list
  // or coming online counts as a change of its row.
  std::vector<Row> next;
  next.reserve(devices.size());
  for (std::size_t position = 0; position < devices.size(); ++position) {
    const auto& device = devices[position];
    next.push_back({device, deviceColorIndex(device, position), deviceTintIndex(device, position),
                    connectedDeviceIds.contains(device.deviceId)});
  }
  // Identical rows stop here, so views get no model signals at all.
  if (next == rows_) return;
  // The count is taken before replacing. A rename or a reconnect keeps the count, so no
  // countChanged is emitted.
  const auto before = rowCount();
  // The rows are matched by device id, so a device keeps its row across changes.
  replaceRows(rows_, next, [](const Row& row) { return row.device.deviceId; });
  if (rowCount() != before) Q_EMIT countChanged();
}

}  // namespace dovel
