#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "Dovel/Tools/ToolsObject.hpp"
#include "Dovel/Tools/ToolsSelection.hpp"

namespace dovel {

// The tools page's selection over the tools' face: which tab is chosen,
// and the calls that make the agents' files and the command-line link
// follow it. Every choice writes at once; the calls are decided on the
// statuses last read. Lives on the GUI thread.
class ToolsPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The tools the page sets (not owned).
  Q_PROPERTY(dovel::ToolsObject* tools READ tools WRITE setTools NOTIFY toolsChanged)
  // The tabs in display order, each a map of `id` and `title`.
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY toolsChanged)
  // The chosen tab's id; empty until the page is first shown.
  Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)
  // The tab the panel explains: the chosen one, the library before any choice.
  Q_PROPERTY(QString shown READ shown NOTIFY selectedChanged)
  // The tools the last choice changed, whose problems the page shows: agent
  // ids, and "cli" for the link.
  Q_PROPERTY(QStringList changed READ changed NOTIFY changedChanged)

 public:
  using QObject::QObject;

  [[nodiscard]] ToolsObject* tools() const { return tools_; }
  void setTools(ToolsObject* tools);
  [[nodiscard]] QVariantList tabs() const;
  [[nodiscard]] QString selected() const { return selected_; }
  [[nodiscard]] QString shown() const;
  [[nodiscard]] QStringList changed() const { return changed_; }

  // The first showing picks the tab from the statuses and applies it; later
  // showings keep the choice.
  Q_INVOKABLE void show();
  // A tab's action: another tab becomes the choice and is applied; the
  // chosen tab again, or an id that names no tab, does nothing.
  Q_INVOKABLE void choose(const QString& id);
  // Makes the files follow the choice again, on the latest statuses: a
  // change made before the statuses caught up is finished here. Nothing
  // before the first showing.
  Q_INVOKABLE void apply();

 Q_SIGNALS:
  void toolsChanged();
  void selectedChanged();
  void changedChanged();

 private:
  [[nodiscard]] ToolsState state() const;

  QPointer<ToolsObject> tools_;
  QString selected_;
  QStringList changed_;
};

}  // namespace dovel
