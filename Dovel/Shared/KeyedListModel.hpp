#pragma once

#include <QAbstractListModel>

#include <string>
#include <vector>

#include "Dovel/Shared/KeyedEdits.hpp"

namespace dovel {

// A list model whose rows carry a unique key: a new list replaces the rows
// by inserting and removing those that come or go, one by one, so views
// animate them; the others stay and only say what changed.
class KeyedListModel : public QAbstractListModel {
 protected:
  using QAbstractListModel::QAbstractListModel;

  template <class Row, class KeyOf>
  void replaceRows(std::vector<Row>& rows, const std::vector<Row>& next, KeyOf keyOf) {
    auto keys = [&](const std::vector<Row>& list) {
      std::vector<std::string> ids;
      for (const auto& row : list) ids.push_back(keyOf(row));
      return ids;
    };
    const auto edits = keyedEdits(keys(rows), keys(next));
    if (!edits) {
      beginResetModel();
      rows = next;
      endResetModel();
      return;
    }
    for (const auto& edit : *edits) {
      const auto at = rows.begin() + edit.row;
      if (edit.kind == RowEdit::Kind::remove) {
        beginRemoveRows({}, edit.row, edit.row);
        rows.erase(at);
        endRemoveRows();
      } else {
        beginInsertRows({}, edit.row, edit.row);
        rows.insert(at, next[static_cast<std::size_t>(edit.row)]);
        endInsertRows();
      }
    }
    for (std::size_t row = 0; row < next.size(); ++row) {
      if (rows[row] == next[row]) continue;
      rows[row] = next[row];
      Q_EMIT dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    }
  }
};

}  // namespace dovel
