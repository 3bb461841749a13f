#include "DovelKit/Text/TextEquality.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "DovelKit/Text/UTF8Text.hpp"
#include "DovelKit/Text/UnseenCharacters.hpp"

namespace dovel {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text without the characters that show nothing where they stand, and
// with the blank braille pattern, which shows as a space, and the line and
// paragraph separators, which break the line as a line feed does, as one;
// nothing when it is not UTF-8.
std::optional<std::string> visibleText(std::string_view text) {
  if (!isValidUTF8(text)) return std::nullopt;
  std::string visible;
  visible.reserve(text.size());
  std::size_t offset = 0;
  for (const auto& unseen : unseenCharacters(text)) {
    visible.append(text.substr(offset, unseen.offset - offset));
    offset = unseen.offset + unseen.length;
  }
  visible.append(text.substr(offset));
  for (std::string_view shownAsSpace : {"\u2800", "\u2028", "\u2029"}) {
    for (auto found = visible.find(shownAsSpace); found != std::string::npos;
         found = visible.find(shownAsSpace, found)) {
      visible.replace(found, shownAsSpace.size(), " ");
    }
  }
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

bool readsAsEmpty(std::string_view text) { return nameAsRead(text).empty(); }

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Canonically equivalent ASCII texts are byte-identical.
  if (isAscii(a) && isAscii(b)) return false;
  return nfc(a) == nfc(b);
}

}  // namespace dovel
