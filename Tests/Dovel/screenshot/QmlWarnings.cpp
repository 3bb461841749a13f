/*
 * Records QML warnings by installing a process-wide message handler. The constructor points
 * `current` at this instance's list and keeps the handler it replaced; the destructor puts that
 * handler back. `record` appends only warnings and errors that `fromQml` places in QML, and passes
 * every message on to the earlier handler, so output is still printed. Both pointers live at file
 * scope, so only one instance can record at a time.
 */
#include "QmlWarnings.hpp"

#include <QLatin1StringView>
#include <QMessageLogContext>
#include <QString>

namespace dovel::test {

namespace {

QStringList* current = nullptr;
QtMessageHandler previous = nullptr;

// QML's own categories, and anything said about a place in a QML file.
bool fromQml(const QMessageLogContext& context, const QString& message) {
  // A message with no category counts as an empty one, which matches none of the prefixes.
  const QLatin1StringView category(context.category ? context.category : "");
  for (const char* prefix : {"qml", "js", "qt.qml", "qt.quick"}) {
    if (category.startsWith(QLatin1StringView(prefix))) return true;
  }
  const QLatin1StringView file(context.file ? context.file : "");
  return file.endsWith(QLatin1StringView(".qml")) || message.contains(".qml:");
}

void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Debug and info messages are never kept, but the earlier handler still sees every message, kept
  // or not.
  if (current && type != QtDebugMsg && type != QtInfoMsg && fromQml(context, message)) current->append(message);
  if (previous) previous(type, context, message);
}

}  // namespace

QmlWarnings::QmlWarnings() {
  current = &recorded_;
  previous = qInstallMessageHandler(record);
}

QmlWarnings::~QmlWarnings() {
  qInstallMessageHandler(previous);
  current = nullptr;
  previous = nullptr;
}

}  // namespace dovel::test
