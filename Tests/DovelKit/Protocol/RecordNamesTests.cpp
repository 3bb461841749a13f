#include "DovelKit/Protocol/RecordNames.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dovel {
namespace {

TEST(RecordNames, NameRule) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"", false},
      {"a.b", false},
      {"a b", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"to-do_list-2", true},
      {"caf\xC3\xA9", true},                                               // é precomposed
      {"cafe\xCC\x81", true},                                              // e + combining acute: one character
      {"\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8", true},  // Cyrillic
      {"\xD9\xA3\xD9\xA4", true},                                          // Arabic-Indic digits
      {"\xE2\x85\xA2", true},                                              // Roman numeral three (numeric type)
      {"a\xE2\x80\x8B", false},                                            // zero-width space
      {"\xF0\x9F\x98\x80", false},                                         // emoji
      {"\xFF", false},                                                     // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(isValidRecordName(c.name), c.valid) << c.name;

  // 64 characters of two code points each still pass: characters, not bytes.
  std::string combined;
  for (int i = 0; i < 64; ++i) combined += "e\xCC\x81";
  EXPECT_TRUE(isValidRecordName(combined));
  EXPECT_FALSE(isValidRecordName(combined + "e"));
}

}  // namespace
}  // namespace dovel
