#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <vector>

#include "DovelKit/Models/WidgetManifest.hpp"

namespace dovel {

// The gallery's Custom tab: the widgets not installed from a built-in, in
// catalogue order. Roles: widgetId, name, iconKind, iconValue (as
// WidgetListModel gives them) and sourceSubtitle ("Published via MCP · Mar 4",
// in the user's locale and time zone).
class CustomWidgetListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  QML_UNCREATABLE("Provided by Widgets.customWidgets")

 public:
  enum Role {
    widgetIdRole = Qt::UserRole + 1,
    nameRole,
    iconKindRole,
    iconValueRole,
    sourceSubtitleRole,
  };

  explicit CustomWidgetListModel(QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // Takes the whole catalogue and keeps its custom widgets; views are told
  // only when those differ.
  void setCatalogue(const std::vector<WidgetManifest>& catalogue);

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<WidgetManifest> widgets_;
};

}  // namespace dovel
