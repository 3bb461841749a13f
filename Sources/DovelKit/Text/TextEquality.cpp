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
// with each blank braille pattern (which shows as a space) and each line or
// paragraph separator (which breaks the line as a line feed does) as a
// space; nothing when it is not UTF-8.
std::optional<std::string> visibleText(std::string_view text) {
  if (!isValidUTF8(text)) return std::nullopt;
  const auto drawn = withoutUnseenCharacters(text);
  std::string visible;
  visible.reserve(drawn.size());
  std::string_view rest = drawn;
  for (auto found = rest.find('\xe2'); found != std::string_view::npos && found + 2 < rest.size();
       found = rest.find('\xe2')) {
    const auto three = rest.substr(found, 3);
    const bool space = three == "\u2800" || three == "\u2028" || three == "\u2029";
    visible.append(rest.substr(0, found));
    visible.append(space ? " " : three);
    rest.remove_prefix(found + 3);
  }
  visible.append(rest);
  return visible;
}

constexpr auto kReadOptions = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT |
                                                             UTF8PROC_CASEFOLD | UTF8PROC_LUMP | UTF8PROC_STRIPCC);

bool isNonStarter(utf8proc_int32_t code) { return utf8proc_get_property(code)->combining_class != 0; }

// `text` (valid UTF-8) with a combining grapheme joiner after each 30
// marks in a row, counted as `options` decompose them, as the stream-safe
// format does: normalising puts each run of marks in order by swapping
// neighbours, which a run of thousands would make take the square of its
// length. No text people read stacks that many marks on one letter.
std::string withMarkRunsCapped(std::string_view text, utf8proc_option_t options) {
  constexpr std::size_t kMaxRun = 30;
  const auto decomposing = static_cast<utf8proc_option_t>((options & ~UTF8PROC_COMPOSE) | UTF8PROC_DECOMPOSE);
  std::string capped;
  capped.reserve(text.size());
  std::size_t run = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t code = 0;
    auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                   static_cast<utf8proc_ssize_t>(text.size() - offset), &code);
    if (length <= 0) break;
    utf8proc_int32_t parts[32];
    int boundary = 0;
    auto count = utf8proc_decompose_char(code, parts, 32, decomposing, &boundary);
    if (count < 0 || count > 32) count = 0;
    std::size_t leading = 0;
    while (leading < static_cast<std::size_t>(count) && isNonStarter(parts[leading])) ++leading;
    if (run + leading > kMaxRun) {
      capped += "\u034f";
      run = 0;
    }
    if (leading == static_cast<std::size_t>(count)) {
      run += leading;
    } else {
      run = 0;
      for (auto index = count; index > 0 && isNonStarter(parts[index - 1]); --index) ++run;
    }
    capped.append(text.substr(offset, static_cast<std::size_t>(length)));
    offset += static_cast<std::size_t>(length);
  }
  capped.append(text.substr(offset));
  return capped;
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
  const auto capped = withMarkRunsCapped(*visible, kReadOptions);
  utf8proc_uint8_t* out = nullptr;
  auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(capped.data()),
                             static_cast<utf8proc_ssize_t>(capped.size()), &out, kReadOptions);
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
