#pragma once

#include <QAbstractListModel>

#include <cstdint>
#include <vector>

namespace dovel {

// The rings on a bird, oldest first, by id. Rings come and go one row at a
// time, so a view keeps the item of every ring that stays and its
// animation runs on.
class RippleRings : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { ringIdRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  void append(std::int64_t id);
  // Takes out every ring of that id; an unknown id changes nothing.
  void remove(std::int64_t id);
  [[nodiscard]] const std::vector<std::int64_t>& ids() const { return ids_; }

 private:
  std::vector<std::int64_t> ids_;
};

}  // namespace dovel
