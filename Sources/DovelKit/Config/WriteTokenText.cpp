/*
 * Trims white space from both ends of a write token and rejects one that still holds a control
 * character; all-blank input gives an empty token, not nothing.
 */
#include "DovelKit/Config/WriteTokenText.hpp"

#include <algorithm>

namespace dovel {

std::optional<std::string> cleanWriteToken(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::string();
  // Keeps the span from the first to the last non-blank character, so "  abc\r\n" becomes "abc".
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  if (std::any_of(text.begin(), text.end(), control)) return std::nullopt;
  return std::string(text);
}

}  // namespace dovel
