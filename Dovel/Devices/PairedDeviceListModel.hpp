#pragma once

#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Dovel/Shared/KeyedListModel.hpp"
#include "DovelKit/Models/Pairing.hpp"

namespace dovel {

// The paired devices in pairing order, for the views. Role names are the
// record's field names, and three more say how the device shows:
// `colorIndex` and `tintIndex` as the tint rule gives them (DeviceTint.hpp),
// and `connected`. The session token is never exposed.
class PairedDeviceListModel : public KeyedListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  QML_UNCREATABLE("Provided by Devices.pairedDevices")

 public:
  enum Role {
    deviceIdRole = Qt::UserRole + 1,
    deviceNameRole,
    pairedAtRole,
    lastSeenAtRole,
    birdIndexRole,
    deviceKindRole,
    colorIndexRole,
    tintIndexRole,
    connectedRole
  };

  explicit PairedDeviceListModel(QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // Replaces the rows with `devices`, each connected when its id is among
  // `connectedDeviceIds`; views are told only when something differs.
  void setDevices(const std::vector<PairingRecord>& devices, const std::set<std::string>& connectedDeviceIds);

 Q_SIGNALS:
  void countChanged();

 private:
  struct Row {
    PairingRecord device;
    std::int64_t colorIndex = 0;
    std::int64_t tintIndex = 0;
    bool connected = false;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows_;
};

}  // namespace dovel
