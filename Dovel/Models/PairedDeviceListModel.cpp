/*
 * Presents the paired devices to QML as a flat list, with one role for each record field.
 * setDevices turns a new list into single-row removals, insertions and changes, so views can
 * animate them, and falls back to a full reset when keyedEdits returns nothing.
 */
#include "Dovel/Models/PairedDeviceListModel.hpp"

#include "Dovel/Models/KeyedEdits.hpp"

namespace dovel {

PairedDeviceListModel::PairedDeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

int PairedDeviceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

QVariant PairedDeviceListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end give an empty value; unset optional fields give an invalid QVariant.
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
  // An equal list sends no signals at all.
  if (devices == devices_) return;
  const auto before = rowCount();
  auto keys = [](const std::vector<PairingRecord>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.deviceId);
    return ids;
  };
  // Rows that come or go are inserted and removed one by one, so views
  // animate them; the others stay and only say what changed.
  if (const auto edits = keyedEdits(keys(devices_), keys(devices))) {
    // Edits apply in order to the list as it stands, and an insert takes its record from the new
    // list at the same row. For example, "remove 1" then "insert 2" turns ids [a,b,c] into [a,c]
    // and then into [a,c,d].
    for (const auto& edit : *edits) {
      const auto at = devices_.begin() + edit.row;
      if (edit.kind == RowEdit::Kind::remove) {
        beginRemoveRows({}, edit.row, edit.row);
        devices_.erase(at);
        endRemoveRows();
      } else {
        beginInsertRows({}, edit.row, edit.row);
        devices_.insert(at, devices[static_cast<std::size_t>(edit.row)]);
        endInsertRows();
      }
    }
    // After the edits, the ids match the new list row for row, so each row is compared in place
    // and only the rows that changed report it.
    for (std::size_t row = 0; row < devices.size(); ++row) {
      if (devices_[row] == devices[row]) continue;
      devices_[row] = devices[row];
      Q_EMIT dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    }
  } else {
    beginResetModel();
    devices_ = devices;
    endResetModel();
  }
  // count changes only when the size differs; a reshuffle that keeps the same length leaves it
  // alone.
  if (rowCount() != before) Q_EMIT countChanged();
}

}  // namespace dovel
