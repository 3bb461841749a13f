/*
 * Splits a sentence at backticks, then splits the plain parts at spaces.
 */
#include "Dovel/Shared/CodeTokens.hpp"

namespace dovel {

QList<CodeToken> codeTokens(QStringView sentence) {
  QList<CodeToken> tokens;
  const auto parts = sentence.split(u'`');
  for (qsizetype position = 0; position < parts.size(); ++position) {
    // Odd parts lie after an odd number of backticks: "Run `ls -l` now please" gives Run, ls -l as
    // code, and "now please" joined into one token.
    if (position % 2 == 1) {
      tokens.append({parts[position].toString(), true});
      continue;
    }
    for (const auto word : parts[position].split(u' ', Qt::SkipEmptyParts)) tokens.append({word.toString(), false});
  }
  const auto count = tokens.size();
  if (count >= 2 && !tokens[count - 2].code && !tokens[count - 1].code) {
    tokens[count - 2].text += QChar(0x00A0) + tokens[count - 1].text;
    tokens.removeLast();
  }
  return tokens;
}

}  // namespace dovel
