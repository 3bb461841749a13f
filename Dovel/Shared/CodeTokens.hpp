#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace dovel {

// One word of a sentence, or one part written between backticks.
struct CodeToken {
  QString text;
  bool code = false;
  friend bool operator==(const CodeToken&, const CodeToken&) = default;
};

// Cuts a sentence into words and code parts, in reading order. The parts
// between backticks are code, kept whole, blanks and empty ones included; an
// unpaired backtick makes the rest of the sentence code. Elsewhere the
// sentence splits at each space (U+0020 only), dropping empty pieces, and
// punctuation stays with the word it touches. When the sentence ends on two
// plain words they are one token, joined by a no-break space, so that the
// wrapped sentence never ends on a lone word.
QList<CodeToken> codeTokens(QStringView sentence);

}  // namespace dovel
