/*
 * A list model of ring ids in which every append and removal is reported as a single-row change.
 */
#include "Dovel/Devices/RippleRings.hpp"

#include <algorithm>

namespace dovel {

int RippleRings::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

QVariant RippleRings::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || role != ringIdRole) return {};
  return static_cast<qlonglong>(ids_[static_cast<std::size_t>(index.row())]);
}

QHash<int, QByteArray> RippleRings::roleNames() const { return {{ringIdRole, "ringId"}}; }

void RippleRings::append(std::int64_t id) {
  const int row = rowCount();
  // A new ring always goes at the end, in row rowCount.
  beginInsertRows({}, row, row);
  ids_.push_back(id);
  endInsertRows();
}

void RippleRings::remove(std::int64_t id) {
  // The search resumes at the erased position, so each duplicate gets its own remove notification.
  // An absent id never enters the loop.
  for (auto at = std::find(ids_.begin(), ids_.end(), id); at != ids_.end(); at = std::find(at, ids_.end(), id)) {
    const auto row = static_cast<int>(at - ids_.begin());
    beginRemoveRows({}, row, row);
    at = ids_.erase(at);
    endRemoveRows();
  }
}

}  // namespace dovel
