#include "dovel-cli/QuotedText.hpp"

#include <gtest/gtest.h>

#include "support/CLIProcess.hpp"

namespace dovel {
namespace {

// What bash reads `words` as, each word ended by a NUL.
std::string readByBash(const std::string& words, const std::string& locale) {
  const std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"}, {"LC_ALL", locale}};
  return test::CLIProcess({"-c", "printf '%s\\0' " + words}, environment, "/", false, "/bin/bash").finish().out;
}

// A name or path that prints as itself shows as written; any other shows
// in $'…', so no two show alike, and bash reads each form back as the text
// in any locale.
TEST(QuotedText, NamesAndPathsShowOneToOne) {
  const struct {
    std::string text;
    std::string shown;
    std::string shellWord;
  } cases[] = {
      {"Clock", "Clock", "Clock"},
      {"my stats.html", "my stats.html", "'my stats.html'"},
      {"Café ❤️ \U0001f468\u200d\U0001f469", "Café ❤️ \U0001f468\u200d\U0001f469",
       "'Café ❤️ \U0001f468\u200d\U0001f469'"},
      {"Zw\\u200bsp", "Zw\\u200bsp", "'Zw\\u200bsp'"},  // a backslash typed
      {"Zw\u200bsp", "$'Zw\\xe2\\x80\\x8bsp'", "$'Zw\\xe2\\x80\\x8bsp'"},
      {"a\\b\u200b it's", "$'a\\\\b\\xe2\\x80\\x8b it\\'s'", "$'a\\\\b\\xe2\\x80\\x8b it\\'s'"},
      {"two\nrows\t\x1b", "$'two\\nrows\\t\\x1b'", "$'two\\nrows\\t\\x1b'"},
      {"Hi\U00013430", "$'Hi\\xf0\\x93\\x90\\xb0'", "$'Hi\\xf0\\x93\\x90\\xb0'"},
      {"$'x'", "$'$\\'x\\''", "'$'\\''x'\\'''"},  // looks like the escaped form
      // Bytes that are not UTF-8, as a file's name may hold.
      {"Caf\xe9.html", "$'Caf\\xe9.html'", "$'Caf\\xe9.html'"},
      {"\xff\xfe é", "$'\\xff\\xfe é'", "$'\\xff\\xfe é'"},
      {"x\xe2\x80.html", "$'x\\xe2\\x80.html'", "$'x\\xe2\\x80.html'"},  // a character cut short
  };
  for (const auto& [text, shown, shellWord] : cases) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(shownText(text), shown);
    EXPECT_EQ(quotedText(text), shown.starts_with("$'") ? shown : "'" + shown + "'");
    EXPECT_EQ(shellQuoted(text), shellWord);
    for (std::string locale : {"C.UTF-8", "C"}) {
      EXPECT_EQ(readByBash(quotedText(text), locale), text + '\0') << locale;
      EXPECT_EQ(readByBash(shellWord, locale), text + '\0') << locale;
    }
  }
}

}  // namespace
}  // namespace dovel
