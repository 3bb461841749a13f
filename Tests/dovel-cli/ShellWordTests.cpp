#include "dovel-cli/ShellWord.hpp"

#include <gtest/gtest.h>

#include "PastingShells.hpp"

namespace dovel {
namespace {

using test::BuiltLocales;

struct WordCase {
  std::string text;
  std::string inUTF8;   // printed in a UTF-8 terminal
  std::string inOther;  // printed in any other
};

const std::vector<WordCase>& wordCases() {
  static const std::vector<WordCase> cases{
      {"Clock", "Clock", "Clock"},
      {"cpu-2.0_x@a%b+c=d:e,f/g", "cpu-2.0_x@a%b+c=d:e,f/g", "cpu-2.0_x@a%b+c=d:e,f/g"},
      {"--help", "--help", "--help"},
      {"", "''", "''"},
      {"my stats.html", "'my stats.html'", "'my stats.html'"},
      {"it's", "'it'\\''s'", "'it'\\''s'"},
      {"~/x*[a]", "'~/x*[a]'", "'~/x*[a]'"},
      // zsh reads a word that starts with "=" as the path of that command.
      {"=ls", "'=ls'", "'=ls'"},
      {"=", "'='", "'='"},
      {"a=b==c", "a=b==c", "a=b==c"},
      {"%1 @x +y ,z :w", "'%1 @x +y ,z :w'", "'%1 @x +y ,z :w'"},
      {"!!", "'!!'", "'!!'"},
      {"{a,b}^#x", "'{a,b}^#x'", "'{a,b}^#x'"},
      // A name with the shape of a widget's id.
      {"0b6c3f1e-8a2d-4c5e-9f7a-1d2e3f4a5b6c", "0b6c3f1e-8a2d-4c5e-9f7a-1d2e3f4a5b6c",
       "0b6c3f1e-8a2d-4c5e-9f7a-1d2e3f4a5b6c"},
      // Never inside double quotes, where a paste runs it.
      {"Z$(echo PWN)", "'Z$(echo PWN)'", "'Z$(echo PWN)'"},
      {"$'x'", "'$'\\''x'\\'''", "'$'\\''x'\\'''"},
      // A backslash typed, and a tab: two names, two forms.
      {"C:\\temp", "'C:\\temp'", "'C:\\temp'"},
      {"C:\temp", "$'C:\\temp'", "$'C:\\temp'"},
      {"Café", "Café", "$'Caf\\xc3\\xa9'"},
      {"Café ❤️ \U0001f468\u200d\U0001f469", "'Café ❤️ \U0001f468\u200d\U0001f469'",
       "$'Caf\\xc3\\xa9 \\xe2\\x9d\\xa4\\xef\\xb8\\x8f \\xf0\\x9f\\x91\\xa8\\xe2\\x80\\x8d\\xf0\\x9f\\x91\\xa9'"},
      // What shows nothing, or shows as a plain space, is escaped.
      {"Zw\u200bsp", "$'Zw\\xe2\\x80\\x8bsp'", "$'Zw\\xe2\\x80\\x8bsp'"},
      {"Log\u00a0old\u3000\u2800", "$'Log\\xc2\\xa0old\\xe3\\x80\\x80\\xe2\\xa0\\x80'",
       "$'Log\\xc2\\xa0old\\xe3\\x80\\x80\\xe2\\xa0\\x80'"},
      {"two\nrows\t\x1b\x7f\u009b\u2028", "$'two\\nrows\\t\\x1b\\x7f\\xc2\\x9b\\xe2\\x80\\xa8'",
       "$'two\\nrows\\t\\x1b\\x7f\\xc2\\x9b\\xe2\\x80\\xa8'"},
      {"a\\b\u200b it's", "$'a\\\\b\\xe2\\x80\\x8b it\\'s'", "$'a\\\\b\\xe2\\x80\\x8b it\\'s'"},
      // In Big5 the raw last byte of "…" and the backslash after it read as
      // one character: the quote would end early and the rest would run.
      {"x\u200b…'; echo INJECTED; #", "$'x\\xe2\\x80\\x8b…\\'; echo INJECTED; #'",
       "$'x\\xe2\\x80\\x8b\\xe2\\x80\\xa6\\'; echo INJECTED; #'"},
      // No argument carries a NUL: its overlong form, which no UTF-8 text holds.
      {std::string("Log\0 old", 8), "$'Log\\xc0\\x80 old'", "$'Log\\xc0\\x80 old'"},
      // Bytes that are not UTF-8, as a file's name may hold.
      {"Caf\xe9.html", "$'Caf\\xe9.html'", "$'Caf\\xe9.html'"},
      {"x\xe2\x80.html", "$'x\\xe2\\x80.html'", "$'x\\xe2\\x80.html'"},
  };
  return cases;
}

TEST(ShellWord, PrintsEachTextAsOneWordNoOtherTextPrintsAs) {
  std::set<std::string> seenUTF8, seenOther;
  for (const auto& [text, inUTF8, inOther] : wordCases()) {
    SCOPED_TRACE(inUTF8);
    EXPECT_EQ(shellWord(text, TerminalCharset::utf8), inUTF8);
    EXPECT_EQ(shellWord(text, TerminalCharset::other), inOther);
    EXPECT_TRUE(seenUTF8.insert(inUTF8).second);
    EXPECT_TRUE(seenOther.insert(inOther).second);
    EXPECT_TRUE(std::all_of(inOther.begin(), inOther.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));
  }
}

// The words bash and zsh read back, from a script and interactively, in each
// locale whose terminal prints them, and a word printed outside UTF-8 in
// every locale.
TEST(ShellWord, ShellsReadEachWordBackAsTheTextInEveryLocale) {
  if (auto why = test::whyNoPastingShells(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::pair<std::string, TerminalCharset>> locales{{"C", TerminalCharset::other},
                                                                     {"C.UTF-8", TerminalCharset::utf8},
                                                                     {BuiltLocales::enUS, TerminalCharset::utf8},
                                                                     {BuiltLocales::big5, TerminalCharset::other}};
  for (const auto& shell : test::pastingShells()) {
    for (const auto& [locale, charset] : locales) {
      SCOPED_TRACE(shell.label() + " in " + locale);
      std::vector<std::string> words, texts;
      for (const auto& [text, inUTF8, inOther] : wordCases()) {
        words.push_back(charset == TerminalCharset::utf8 ? inUTF8 : inOther);
        words.push_back(inOther);
        texts.push_back(text);
        texts.push_back(text);
      }
      auto read = test::wordsAsRead(shell, words, locale);
      ASSERT_EQ(read.size(), words.size());
      for (std::size_t index = 0; index < words.size(); ++index) {
        EXPECT_EQ(wordAsName(read[index]), texts[index]) << words[index];
      }
    }
  }
}

TEST(ShellWord, ReadsTheFormOfANULBack) {
  EXPECT_EQ(wordAsName("Log\xc0\x80 old\xc0\x80"), std::string("Log\0 old\0", 9));
  EXPECT_EQ(wordAsName("C\xc0"), "C\xc0");
}

TEST(ShellWord, SuggestsCommandsWhoseArgumentsReadAsGiven) {
  EXPECT_EQ(suggestedCommand("update", {"id-1", "my clock.html"}), "dovel update id-1 'my clock.html'");
  EXPECT_EQ(suggestedCommand("watch", {"c.html"}, {{"--name", "Big Clock"}}), "dovel watch c.html --name 'Big Clock'");
  // Nothing after "--" reads as an option or a request for help.
  EXPECT_EQ(suggestedCommand("watch", {"--help.html"}, {{"--name", "-h"}}), "dovel watch --name=-h -- --help.html");
  EXPECT_EQ(suggestedCommand("db get", {"-h", "temps"}, {{"--order", "asc"}}), "dovel db get --order asc -- -h temps");
}

}  // namespace
}  // namespace dovel
