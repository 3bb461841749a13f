/*
 * Exposes a vector of WidgetManifest rows to QML as a flat list model. rowCount and data read the
 * rows held in widgets_, and roleNames gives each Role the name QML uses. setWidgets swaps in a
 * new catalogue through KeyedListModel::replaceRows, keyed by each row's id. Optional manifest
 * fields that are absent come back as an empty QVariant, which QML sees as undefined.
 */
#include "Dovel/Widgets/WidgetListModel.hpp"

#include "Dovel/Core/QmlValues.hpp"
#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

WidgetListModel::WidgetListModel(QObject* parent) : KeyedListModel(parent) {}

int WidgetListModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so any valid parent gets zero rows.
  return parent.isValid() ? 0 : static_cast<int>(widgets_.size());
}

QVariant WidgetListModel::data(const QModelIndex& index, int role) const {
  // A row past the end, for example one asked for after the list shrank, gets an empty QVariant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& widget = widgets_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case widgetIdRole:
      return toQml(widget.id);
    case nameRole:
      return toQml(widget.name);
    case refreshMsRole:
      return static_cast<qlonglong>(widget.refreshMs);
    case versionRole:
      return static_cast<qlonglong>(widget.version);
    case iconKindRole:
      return widget.icon ? QVariant(toQml(enumText(widget.icon->kind))) : QVariant();
    case iconValueRole:
      return widget.icon ? QVariant(toQml(widget.icon->value)) : QVariant();
    case builtInSlugRole:
      return widget.builtInSlug ? QVariant(toQml(*widget.builtInSlug)) : QVariant();
    case sourceRole:
      return widget.source ? QVariant(toQml(enumText(*widget.source))) : QVariant();
    case publishedAtRole:
      return widget.publishedAt ? QVariant(*widget.publishedAt) : QVariant();
    default:
      return {};
  }
}

QHash<int, QByteArray> WidgetListModel::roleNames() const {
  return {{widgetIdRole, "widgetId"},       {nameRole, "name"},         {refreshMsRole, "refreshMs"},
          {versionRole, "version"},         {iconKindRole, "iconKind"}, {iconValueRole, "iconValue"},
          {builtInSlugRole, "builtInSlug"}, {sourceRole, "source"},     {publishedAtRole, "publishedAt"}};
}

void WidgetListModel::setWidgets(const std::vector<WidgetManifest>& widgets) {
  // An equal catalogue returns before replaceRows, so views get no row signals and countChanged is
  // not emitted.
  if (widgets == widgets_) return;
  const auto before = rowCount();
  replaceRows(widgets_, widgets, [](const auto& row) { return row.id; });
  // Emitted only when the number of rows moved: three rows replaced by three different rows update
  // the rows but leave count alone.
  if (rowCount() != before) Q_EMIT countChanged();
}

}  // namespace dovel
