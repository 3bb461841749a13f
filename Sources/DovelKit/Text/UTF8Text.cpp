/*
 * Checks, repairs and tests texts by walking them one well-formed UTF-8 sequence at a time with
 * utf8SequenceLength; sequenceLength wraps it and drops the invalid count.
 */
#include "DovelKit/Text/UTF8Text.hpp"

#include "DovelKit/Text/UTF8Sequence.hpp"

namespace dovel {
namespace {

// Bytes of the well-formed sequence that starts `rest`, or 0.
std::size_t sequenceLength(std::string_view rest) {
  std::size_t invalid = 0;
  return utf8SequenceLength(rest, invalid);
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  while (!bytes.empty()) {
    auto size = sequenceLength(bytes);
    if (size == 0) return false;
    bytes.remove_prefix(size);
  }
  return true;
}

std::string repairedUTF8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    auto size = sequenceLength(bytes);
    // Each byte that starts no sequence becomes one U+FFFD, and the walk moves on by one byte, so
    // "\xE2\x82A" becomes two replacements and then "A".
    if (size == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
      continue;
    }
    out.append(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return out;
}

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos; }

}  // namespace dovel
