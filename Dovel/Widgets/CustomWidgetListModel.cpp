/*
 * Lists the catalogue's custom widgets for QML. setCatalogue filters the whole catalogue through
 * customWidgets and resets views only when the filtered list differs from the stored one. data
 * reads fields from the stored manifests and formats sourceSubtitle anew on every read.
 */
#include "Dovel/Widgets/CustomWidgetListModel.hpp"

#include <QLocale>
#include <QTimeZone>

#include "Dovel/Core/QmlValues.hpp"
#include "Dovel/Widgets/GalleryRules.hpp"
#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

CustomWidgetListModel::CustomWidgetListModel(QObject* parent) : QAbstractListModel(parent) {}

int CustomWidgetListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(widgets_.size());
}

QVariant CustomWidgetListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& widget = widgets_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case widgetIdRole:
      return toQml(widget.id);
    case nameRole:
      return toQml(widget.name);
    case iconKindRole:
      // A widget with no icon gives an invalid QVariant for both icon roles, which QML receives as
      // undefined.
      return widget.icon ? QVariant(toQml(enumText(widget.icon->kind))) : QVariant();
    case iconValueRole:
      return widget.icon ? QVariant(toQml(widget.icon->value)) : QVariant();
    case sourceSubtitleRole:
      // Reads the default locale and the system time zone on each call, so the date text follows
      // them without a reset.
      return sourceSubtitle(widget, QLocale(), QTimeZone::systemTimeZone());
    default:
      return {};
  }
}

QHash<int, QByteArray> CustomWidgetListModel::roleNames() const {
  return {{widgetIdRole, "widgetId"},
          {nameRole, "name"},
          {iconKindRole, "iconKind"},
          {iconValueRole, "iconValue"},
          {sourceSubtitleRole, "sourceSubtitle"}};
}

void CustomWidgetListModel::setCatalogue(const std::vector<WidgetManifest>& catalogue) {
  auto custom = customWidgets(catalogue);
  // Compares the filtered lists only. A catalogue change that touches built-in widgets alone
  // leaves this list equal and skips the reset.
  if (custom == widgets_) return;
  const auto before = rowCount();
  beginResetModel();
  widgets_ = std::move(custom);
  endResetModel();
  // Signalled only when the number of custom widgets changes.
  if (rowCount() != before) Q_EMIT countChanged();
}

}  // namespace dovel
