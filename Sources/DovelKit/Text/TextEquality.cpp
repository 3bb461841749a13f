#include "DovelKit/Text/TextEquality.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace dovel {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Default-ignorable characters that still change what is shown: joiners
// and non-joiners (one family glyph or three faces), variation selectors
// (text or emoji style) and the tags that pick a subdivision's flag.
bool changesWhatIsShown(utf8proc_int32_t code) {
  return code == 0x200c || code == 0x200d || (code >= 0x180b && code <= 0x180d) || code == 0x180f ||
         (code >= 0xfe00 && code <= 0xfe0f) || (code >= 0xe0020 && code <= 0xe007f) ||
         (code >= 0xe0100 && code <= 0xe01ef);
}

// Calls `visit` with each code point of `text` and its bytes, while it
// answers true; false when it answered false or the text is not UTF-8.
template <class Visit>
bool everyCodePoint(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t code = 0;
    auto length = utf8proc_iterate(bytes, left, &code);
    if (length < 0) return false;
    if (!visit(code, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)))) {
      return false;
    }
    bytes += length;
    left -= length;
  }
  return true;
}

// The text without the characters that show nothing in any context, and
// with the blank braille pattern, which shows as a space, as one; nothing
// when it is not UTF-8.
std::optional<std::string> visibleText(std::string_view text) {
  std::string visible;
  visible.reserve(text.size());
  bool valid = everyCodePoint(text, [&](utf8proc_int32_t code, std::string_view bytes) {
    if (code == 0x2800) {
      visible += ' ';
    } else if (!utf8proc_get_property(code)->ignorable || changesWhatIsShown(code)) {
      visible += bytes;
    }
    return true;
  });
  if (!valid) return std::nullopt;
  return visible;
}

}  // namespace

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  utf8proc_uint8_t* out = nullptr;
  auto length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) return std::string(text);
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

std::string nameAsRead(std::string_view text) {
  auto visible = visibleText(text);
  if (!visible) return std::string(text);
  utf8proc_uint8_t* out = nullptr;
  auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(visible->data()),
                             static_cast<utf8proc_ssize_t>(visible->size()), &out,
                             static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT |
                                                            UTF8PROC_CASEFOLD | UTF8PROC_LUMP | UTF8PROC_STRIPCC));
  if (length < 0) return std::string(text);
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  std::string read;
  for (char c : std::string_view(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length))) {
    if (c == ' ' && (read.empty() || read.back() == ' ')) continue;
    read.push_back(c);
  }
  if (!read.empty() && read.back() == ' ') read.pop_back();
  return read;
}

bool readsAsEmpty(std::string_view text) {
  // What stays shows nothing on its own, with no glyph to join or select.
  return everyCodePoint(nameAsRead(text),
                        [](utf8proc_int32_t code, std::string_view) { return changesWhatIsShown(code); });
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Canonically equivalent ASCII texts are byte-identical.
  if (isAscii(a) && isAscii(b)) return false;
  return nfc(a) == nfc(b);
}

}  // namespace dovel
