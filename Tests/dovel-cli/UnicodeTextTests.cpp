#include "dovel-cli/UnicodeText.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(Slugify, KeepsLettersAndNumbersOfAnyScript) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"My Clock!", "my-clock"},
      {"CPU  2", "cpu-2"},
      {"  padded text  ", "padded-text"},
      {"a--b", "a-b"},
      {"Ünïcode Ω", "ünïcode-ω"},
      {"!!!", ""},
      {"", ""},
      {"e\u0301t\u00e9 \u00bd", "e\u0301t\u00e9-\u00bd"},  // combining mark stays with its letter; ½ is a number
      {"CPU Meter", "cpu-meter"},
      {"Jo\u200diner", "joiner"},             // only what is drawn: a joiner that joins nothing is left out
      {"Clo\u200bck \u2764\ufe0f", "clock"},  // a zero-width space; an emoji is no letter
      {"p\024e1\016\u05c4", "p-e1"},          // a mark with no letter before it is no letter
  };
  for (const auto& [text, slug] : cases) {
    EXPECT_EQ(slugify(text), slug) << text;
    EXPECT_EQ(slugify(slug), slug) << text;
  }
}

}  // namespace
}  // namespace dovel
