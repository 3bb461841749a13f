#include "DovelKit/Text/UTF8Text.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(UTF8Text, ValidatesUTF8) {
  EXPECT_TRUE(isValidUTF8("plain and ünïcode 📊"));
  EXPECT_TRUE(isValidUTF8(std::string("a\0b", 3)));
  EXPECT_TRUE(isValidUTF8("\xf4\x8f\xbf\xbf"));  // U+10FFFF, the last code point
  EXPECT_FALSE(isValidUTF8("\xff"));
  EXPECT_FALSE(isValidUTF8("\xc3"));              // cut short
  EXPECT_FALSE(isValidUTF8("\xed\xa0\x80"));      // a surrogate
  EXPECT_FALSE(isValidUTF8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(isValidUTF8("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(isValidUTF8("ok\x80"));            // a stray continuation byte
}

TEST(UTF8Text, RepairsEachByteThatStartsNoSequence) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain and ünïcode 📊", "plain and ünïcode 📊"},
      {"a\xff"
       "b",
       "a\ufffd"
       "b"},
      {"\xe2\x82"
       "A",
       "\ufffd\ufffd"
       "A"},                                   // a cut-short sequence: one U+FFFD per byte
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // a surrogate
      {"\xc3", "\ufffd"},
  };
  for (const auto& [bytes, repaired] : cases) {
    EXPECT_EQ(repairedUTF8(bytes), repaired) << bytes;
    EXPECT_TRUE(isValidUTF8(repairedUTF8(bytes)));
  }
}

}  // namespace
}  // namespace dovel
