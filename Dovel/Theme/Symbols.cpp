#include "Dovel/Theme/Symbols.hpp"

#include <QUrl>

#include "Dovel/Theme/SymbolIcons.hpp"
#include "Dovel/Theme/SymbolImageProvider.hpp"

namespace dovel {

Symbols::Symbols(QObject* parent) : QObject(parent) {}

QString Symbols::source(const QString& name, const QColor& color) {
  // Unknown or odd names go to the fallback here, so no outside text ends up in the address.
  const QString shown = hasSymbol(name) ? name : QStringLiteral("fallback");
  return QStringLiteral("image://%1/%2/%3").arg(SymbolImageProvider::providerId, shown, color.name().mid(1));
}

bool Symbols::has(const QString& name) { return hasSymbol(name); }

}  // namespace dovel
