#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <optional>
#include <string>
#include <vector>

#include "Dovel/Widgets/BuiltInWidget.hpp"

namespace dovel {

// One built-in as the gallery lists it: the row and where the catalogue stands.
struct BuiltInWidgetState {
  BuiltInWidget row;
  std::optional<std::string> installedWidgetId;  // absent: not installed
  bool hasUpdate = false;
  bool updateReplacesEdits = false;  // the installed widget was edited since
  friend bool operator==(const BuiltInWidgetState& a, const BuiltInWidgetState& b) {
    return a.row.slug == b.row.slug && a.installedWidgetId == b.installedWidgetId && a.hasUpdate == b.hasUpdate &&
           a.updateReplacesEdits == b.updateReplacesEdits;
  }
};

// The built-in widgets in table order, for the gallery. Roles: slug,
// version, name, subtitle, icon, actions (as actionVariants gives them),
// installed, installedWidgetId (empty when not installed) and hasUpdate;
// for the gallery's cards also cardSubtitle and updateReplacesEdits.
class BuiltInWidgetListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  QML_UNCREATABLE("Provided by Widgets.builtInWidgets")

 public:
  enum Role {
    slugRole = Qt::UserRole + 1,
    versionRole,
    nameRole,
    subtitleRole,
    iconRole,
    actionsRole,
    installedRole,
    installedWidgetIdRole,
    hasUpdateRole,
    cardSubtitleRole,
    updateReplacesEditsRole,
  };

  explicit BuiltInWidgetListModel(QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // Replaces the rows; views are told only when something differs.
  void setStates(std::vector<BuiltInWidgetState> states);

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<BuiltInWidgetState> states_;
};

}  // namespace dovel
