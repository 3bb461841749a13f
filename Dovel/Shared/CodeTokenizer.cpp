/*
 * Exposes codeTokens to QML, turning each token into a map of its text and code flag.
 */
#include "Dovel/Shared/CodeTokenizer.hpp"

#include <QVariantMap>

#include "Dovel/Shared/CodeTokens.hpp"

namespace dovel {

QVariantList CodeTokenizer::tokens(const QString& sentence) const {
  QVariantList list;
  for (const auto& token : codeTokens(sentence)) list.append(QVariantMap{{"text", token.text}, {"code", token.code}});
  return list;
}

}  // namespace dovel
