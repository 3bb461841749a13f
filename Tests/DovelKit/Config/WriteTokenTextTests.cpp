/*
 * Tests cleanWriteToken, which trims white space around a token and refuses control characters
 * inside it.
 */
#include "DovelKit/Config/WriteTokenText.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

// Inner spaces stay and input made only of white space becomes empty. A newline, NUL, DEL or
// escape that remains after trimming gives nullopt.
TEST(WriteTokenText, TrimsSurroundingWhiteSpaceAndRefusesOtherControlCharacters) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"abc", "abc"},
      {"abc\n", "abc"},
      {" \tabc\r\n", "abc"},
      {"a b", "a b"},
      {"   \n", ""},
      {"", ""},
      {"abc\r\nX-Injected: 1", std::nullopt},
      {"a\nb", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"a\x7f", std::nullopt},
      {"a\x1b[31m", std::nullopt},
  };
  for (const auto& [text, cleaned] : cases) EXPECT_EQ(cleanWriteToken(text), cleaned) << testing::PrintToString(text);
}

}  // namespace
}  // namespace dovel
