/*
 * Measures the UTF-8 sequence at the start of a text: the lead byte gives the length and the
 * second byte's bounds, and every later byte must be a continuation byte from 80 to BF.
 */
#include "DovelKit/Text/UTF8Sequence.hpp"

namespace dovel {

std::size_t utf8SequenceLength(std::string_view text, std::size_t& invalid) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    invalid = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // A byte past the end reads as 0, which is outside every range, so "\xE2\x82" alone fails at i
    // = 2 and invalid becomes 2.
    auto byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    if (byte < low || byte > high) {
      invalid = i;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

}  // namespace dovel
