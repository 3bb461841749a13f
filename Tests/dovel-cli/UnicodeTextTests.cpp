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

TEST(UnicodeText, ValidatesUTF8) {
  EXPECT_TRUE(isValidUTF8("plain and ünïcode 📊"));
  EXPECT_TRUE(isValidUTF8(std::string("a\0b", 3)));
  EXPECT_FALSE(isValidUTF8("\xff"));
  EXPECT_FALSE(isValidUTF8("\xc3"));           // cut short
  EXPECT_FALSE(isValidUTF8("\xed\xa0\x80"));   // a surrogate
  EXPECT_FALSE(isValidUTF8("\xc0\xaf"));       // overlong
}

}  // namespace
}  // namespace dovel
