#pragma once

#include <QtQml/qqmlregistration.h>

#include <vector>

#include "Dovel/Shared/KeyedListModel.hpp"
#include "DovelKit/Models/Pairing.hpp"

namespace dovel {

// The paired devices in pairing order, for the views. Role names are the
// record's field names; the session token is never exposed.
class PairedDeviceListModel : public KeyedListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  QML_UNCREATABLE("Provided by HubController.pairedDevices")

 public:
  enum Role { deviceIdRole = Qt::UserRole + 1, deviceNameRole, pairedAtRole, lastSeenAtRole, birdIndexRole, deviceKindRole };

  explicit PairedDeviceListModel(QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // Replaces the rows; views are told only when something differs.
  void setDevices(const std::vector<PairingRecord>& devices);

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<PairingRecord> devices_;
};

}  // namespace dovel
