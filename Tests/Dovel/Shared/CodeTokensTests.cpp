/*
 * Checks codeTokens(), which splits a sentence into plain words and code chips: backtick pairs
 * delimit chips, single spaces separate plain words, and the last two plain words are joined by a
 * no-break space so they wrap together. Expected lists are compared whole, and describe() prints a
 * mismatch with chips in square brackets and plain words in angle brackets.
 */
#include "Dovel/Shared/CodeTokens.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

CodeToken plain(const char* text) { return {QString::fromUtf8(text), false}; }
CodeToken code(const char* text) { return {QString::fromUtf8(text), true}; }

std::string describe(const QList<CodeToken>& tokens) {
  std::string text;
  for (const auto& token : tokens)
    text += (token.code ? "[" : "<") + token.text.toStdString() + (token.code ? "]" : ">");
  return text;
}

TEST(CodeTokens, CutsSentencesAtBackticksAndSpaces) {
  struct Case {
    const char* sentence;
    QList<CodeToken> tokens;
  };
  // A backtick pair with nothing inside still yields an empty chip, and blanks inside a chip are
  // kept as written.
  for (const auto& [sentence, tokens] : std::vector<Case>{
           {"", {}},
           {"   ", {}},
           {"a``b", {plain("a"), code(""), plain("b")}},
           {"``", {code("")}},
           {"run `dovel list` now", {plain("run"), code("dovel list"), plain("now")}},
           // An unpaired backtick makes the rest code, blanks and all.
           {"try `dovel publish x", {plain("try"), code("dovel publish x")}},
           {"`", {code("")}},
           {"a `b` c `d e", {plain("a"), code("b"), plain("c"), code("d e")}},
           // Punctuation after a chip is a word of its own.
           {"the `dovel` CLI.", {plain("the"), code("dovel"), plain("CLI.")}},
           {"`dovel`.", {code("dovel"), plain(".")}},
           // Only U+0020 separates words.
           {"  two\tpart\nline  ", {plain("two\tpart\nline")}},
           {"` padded `", {code(" padded ")}},
           // The last two plain words stay together on the last line.
           {"ship them by hand.", {plain("ship"), plain("them"), plain("by\u00a0hand.")}},
           {"a `b` c d", {plain("a"), code("b"), plain("c\u00a0d")}},
           {"one two", {plain("one\u00a0two")}},
       }) {
    // The joining happens only when the sentence ends with two plain words; a chip right before
    // the last word, as in the "run `dovel list` now" case, leaves it alone.
    EXPECT_EQ(codeTokens(QString::fromUtf8(sentence)), tokens)
        << sentence << " gave " << describe(codeTokens(QString::fromUtf8(sentence)));
  }
}

TEST(CodeTokens, KeepsPunctuationWithItsWordInAFullSentence) {
  // Curly quotes and commas stay attached to their words, and the final word follows a chip, so no
  // no-break space appears.
  const auto tokens =
      codeTokens(QString::fromUtf8("Ask your agent to “make a Dovel widget”, or publish one with the `dovel` CLI."));
  const QList<CodeToken> expected{plain("Ask"), plain("your"),  plain("agent"),    plain("to"),   plain("“make"),
                                  plain("a"),   plain("Dovel"), plain("widget”,"), plain("or"),   plain("publish"),
                                  plain("one"), plain("with"),  plain("the"),      code("dovel"), plain("CLI.")};
  EXPECT_EQ(tokens, expected) << describe(tokens);
}

}  // namespace
}  // namespace dovel
