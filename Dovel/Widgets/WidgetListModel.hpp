#pragma once

#include <QtQml/qqmlregistration.h>

#include <vector>

#include "Dovel/Shared/KeyedListModel.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"

namespace dovel {

// The catalogue in catalogue order, for the views. Role names are the
// manifest's field names, except `widgetId` for its id (QML reserves
// "id"); the icon comes as `iconKind` ("sfSymbol", "emoji", "png") and
// `iconValue`; `publishedAt` is undefined when unknown.
class WidgetListModel : public KeyedListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  QML_UNCREATABLE("Provided by Widgets.widgets")

 public:
  enum Role {
    widgetIdRole = Qt::UserRole + 1,
    nameRole,
    refreshMsRole,
    versionRole,
    iconKindRole,
    iconValueRole,
    builtInSlugRole,
    sourceRole,
    publishedAtRole,
  };

  explicit WidgetListModel(QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // Replaces the rows; views are told only when something differs.
  void setWidgets(const std::vector<WidgetManifest>& widgets);

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<WidgetManifest> widgets_;
};

}  // namespace dovel
