/*
 * Looks up a built-in widget page in the Qt resources by its name.
 */
#include "Dovel/Entry/BuiltInDocuments.hpp"

#include <QFile>

namespace dovel {

std::optional<std::string> builtInDocument(std::string_view name) {
  // The size is passed explicitly, so the view need not end in a null byte.
  QFile file(":/BuiltInWidgets/" + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + ".html");
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll().toStdString();
}

}  // namespace dovel
