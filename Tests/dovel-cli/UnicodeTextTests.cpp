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
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(slugify(text), slug) << text;
}

TEST(UnicodeText, ComparesIgnoringCase) {
  EXPECT_TRUE(equalIgnoringCase("Clock", "cLOCK"));
  EXPECT_TRUE(equalIgnoringCase("Straße", "STRASSE"));
  EXPECT_FALSE(equalIgnoringCase("Clock", "Clock "));
  EXPECT_FALSE(equalIgnoringCase("Clock", "Clocks"));
}

}  // namespace
}  // namespace dovel
