/*
 * Exposes a vector of BuiltInWidgetState to QML as a flat list model. setStates swaps the whole
 * vector in a single model reset. data reads each role from the stored state, and it derives the
 * actions list, the card subtitle and the installed flag on every read instead of storing them.
 */
#include "Dovel/Widgets/BuiltInWidgetListModel.hpp"

#include "Dovel/Core/QmlValues.hpp"
#include "Dovel/WhatRuns/ActionVariant.hpp"
#include "Dovel/WhatRuns/WhatRunsShowing.hpp"
#include "Dovel/Widgets/GalleryRules.hpp"

namespace dovel {

BuiltInWidgetListModel::BuiltInWidgetListModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat: a valid parent asks for child rows, and no row has any.
int BuiltInWidgetListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(states_.size());
}

QVariant BuiltInWidgetListModel::data(const QModelIndex& index, int role) const {
  // An invalid index or a row past the end gives an empty QVariant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& state = states_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case slugRole:
      return toQml(state.row.slug);
    case versionRole:
      return static_cast<qlonglong>(state.row.version);
    case nameRole:
      return toQml(state.row.name);
    case subtitleRole:
      return toQml(state.row.subtitle);
    case iconRole:
      return toQml(state.row.icon);
    case actionsRole: {
      // Builds the list anew on every read from the row's action definitions, using a
      // default-constructed WhatRunsShowing.
      WhatRunsShowing showing;
      return actionVariants(builtInActionDefinitions(state.row), {}, showing);
    }
    case installedRole:
      // Installed is derived from whether an installed id is present, not kept as a separate flag.
      return state.installedWidgetId.has_value();
    case installedWidgetIdRole:
      // A widget that is not installed reads as an empty string, so QML always receives a string.
      return toQml(state.installedWidgetId.value_or(""));
    case hasUpdateRole:
      return state.hasUpdate;
    case cardSubtitleRole:
      return builtInCardSubtitle(state.row, state.hasUpdate);
    case updateReplacesEditsRole:
      return state.updateReplacesEdits;
    default:
      return {};
  }
}

QHash<int, QByteArray> BuiltInWidgetListModel::roleNames() const {
  return {{slugRole, "slug"},
          {versionRole, "version"},
          {nameRole, "name"},
          {subtitleRole, "subtitle"},
          {iconRole, "icon"},
          {actionsRole, "actions"},
          {installedRole, "installed"},
          {installedWidgetIdRole, "installedWidgetId"},
          {hasUpdateRole, "hasUpdate"},
          {cardSubtitleRole, "cardSubtitle"},
          {updateReplacesEditsRole, "updateReplacesEdits"}};
}

void BuiltInWidgetListModel::setStates(std::vector<BuiltInWidgetState> states) {
  // The equality operator compares only the slug, the installed id and the two flags. A changed
  // row with the same slug and flags therefore skips the reset.
  if (states == states_) return;
  const auto before = rowCount();
  beginResetModel();
  states_ = std::move(states);
  endResetModel();
  // countChanged fires only after the reset completes, and only when the number of rows actually
  // changed.
  if (rowCount() != before) Q_EMIT countChanged();
}

}  // namespace dovel
