#include "DovelKit/Text/UnseenCharacters.hpp"

#include <unicode/uchar.h>
#include <utf8proc.h>

#include <optional>

namespace dovel {
namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200c;
constexpr char32_t kZeroWidthJoiner = 0x200d;
constexpr char32_t kCombiningKeycap = 0x20e3;

// The well-formed character whose bytes start at `offset`, if any.
std::optional<TextCharacter> characterAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return std::nullopt;
  utf8proc_int32_t code = 0;
  auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                 static_cast<utf8proc_ssize_t>(text.size() - offset), &code);
  if (length < 0) return std::nullopt;
  return TextCharacter{offset, static_cast<std::size_t>(length), static_cast<char32_t>(code)};
}

// The well-formed character whose bytes end where `end` starts, if any.
std::optional<TextCharacter> characterBefore(std::string_view text, std::size_t end) {
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    auto byte = static_cast<unsigned char>(text[end - back]);
    if ((byte & 0xc0) == 0x80) continue;  // a continuation byte
    auto found = characterAt(text, end - back);
    if (found && found->length == back) return found;
    return std::nullopt;
  }
  return std::nullopt;
}

bool isTag(char32_t code) { return code >= 0xe0020 && code <= 0xe007f; }

bool isVariationSelector(char32_t code) {
  return (code >= 0xfe00 && code <= 0xfe0f) || (code >= 0xe0100 && code <= 0xe01ef) ||
         (code >= 0x180b && code <= 0x180d) || code == 0x180f;
}

bool isPictographic(char32_t code) {
  return u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// What may follow an emoji inside the element a joiner joins: a style
// selector, a skin tone, tags, a keycap.
bool extendsEmoji(char32_t code) {
  return isVariationSelector(code) || isTag(code) || code == kCombiningKeycap ||
         u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_EMOJI_MODIFIER);
}

// The emoji before `offset`, past what extends it; nothing when another
// character stands there.
std::optional<TextCharacter> emojiBefore(std::string_view text, std::size_t offset) {
  auto before = characterBefore(text, offset);
  while (before && extendsEmoji(before->code)) before = characterBefore(text, before->offset);
  if (before && isPictographic(before->code)) return before;
  return std::nullopt;
}

UJoiningType joiningType(char32_t code) {
  return static_cast<UJoiningType>(u_getIntPropertyValue(static_cast<UChar32>(code), UCHAR_JOINING_TYPE));
}

// Marks, format characters and the joiners themselves: a letter joins
// across them or not by what stands beyond.
bool passedOverInJoining(char32_t code) {
  return code == kZeroWidthJoiner || code == kZeroWidthNonJoiner || joiningType(code) == U_JT_TRANSPARENT;
}

// The joining types of the nearest letters on either side of the character
// at [start, end).
std::pair<UJoiningType, UJoiningType> joiningAround(std::string_view text, std::size_t start, std::size_t end) {
  auto before = characterBefore(text, start);
  while (before && passedOverInJoining(before->code)) before = characterBefore(text, before->offset);
  auto after = characterAt(text, end);
  while (after && passedOverInJoining(after->code)) after = characterAt(text, after->offset + after->length);
  return {before ? joiningType(before->code) : U_JT_NON_JOINING, after ? joiningType(after->code) : U_JT_NON_JOINING};
}

bool isVirama(const std::optional<TextCharacter>& character) {
  return character && u_getCombiningClass(static_cast<UChar32>(character->code)) == 9;
}

// A joiner or non-joiner changes what is shown when it makes or breaks a join
// of cursive letters (a non-joiner between two that would join, a joiner
// beside a letter that would otherwise stand alone on that side), picks a
// conjunct's form beside a virama, or joins two emoji into one.
bool joinerShows(std::string_view text, const TextCharacter& joiner) {
  const auto end = joiner.offset + joiner.length;
  if (isVirama(characterBefore(text, joiner.offset)) || isVirama(characterAt(text, end))) return true;
  auto [before, after] = joiningAround(text, joiner.offset, end);
  bool joinsForward = before == U_JT_DUAL_JOINING || before == U_JT_LEFT_JOINING || before == U_JT_JOIN_CAUSING;
  bool joinsBackward = after == U_JT_DUAL_JOINING || after == U_JT_RIGHT_JOINING || after == U_JT_JOIN_CAUSING;
  if (joiner.code == kZeroWidthNonJoiner) return joinsForward && joinsBackward;
  if (joinsForward != joinsBackward) return true;
  auto next = characterAt(text, end);
  return emojiBefore(text, joiner.offset) && next && isPictographic(next->code);
}

// A tag shows as part of a flag after an emoji and the tags before it.
bool tagShows(std::string_view text, const TextCharacter& tag) {
  auto before = characterBefore(text, tag.offset);
  while (before && isTag(before->code)) before = characterBefore(text, before->offset);
  return before && isPictographic(before->code);
}

bool showsNothing(std::string_view text, const TextCharacter& character) {
  const char32_t code = character.code;
  if (code == kZeroWidthJoiner || code == kZeroWidthNonJoiner) return !joinerShows(text, character);
  if (isTag(code)) return !tagShows(text, character);
  if (isVariationSelector(code)) return true;
  const auto point = static_cast<UChar32>(code);
  if (u_hasBinaryProperty(point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  return u_charType(point) == U_FORMAT_CHAR && !u_hasBinaryProperty(point, UCHAR_PREPENDED_CONCATENATION_MARK);
}

}  // namespace

std::vector<TextCharacter> unseenCharacters(std::string_view text) {
  std::vector<TextCharacter> unseen;
  std::size_t offset = 0;
  while (offset < text.size()) {
    // ASCII shows, or is a control character: those are for callers to handle.
    if (static_cast<unsigned char>(text[offset]) < 0x80) {
      ++offset;
      continue;
    }
    auto character = characterAt(text, offset);
    if (!character) {
      ++offset;
      continue;
    }
    if (showsNothing(text, *character)) unseen.push_back(*character);
    offset += character->length;
  }
  return unseen;
}

void appendUnicodeEscape(std::string& out, char32_t code) {
  constexpr char hex[] = "0123456789abcdef";
  auto unit = [&](char32_t value) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xf];
  };
  if (code <= 0xffff) return unit(code);
  code -= 0x10000;
  unit(0xd800 + (code >> 10));
  unit(0xdc00 + (code & 0x3ff));
}

std::vector<TextCharacter> charactersShownEscaped(std::string_view text) {
  auto unseen = unseenCharacters(text);
  std::vector<TextCharacter> escaped;
  escaped.reserve(unseen.size());
  auto next = unseen.begin();
  // U+2028 and U+2029 in UTF-8 are E2 80 A8 and E2 80 A9.
  for (auto found = text.find("\xe2\x80"); found != std::string_view::npos; found = text.find("\xe2\x80", found + 1)) {
    if (found + 2 >= text.size() || (text[found + 2] != '\xa8' && text[found + 2] != '\xa9')) continue;
    for (; next != unseen.end() && next->offset < found; ++next) escaped.push_back(*next);
    escaped.push_back({found, 3, text[found + 2] == '\xa8' ? char32_t{0x2028} : char32_t{0x2029}});
  }
  escaped.insert(escaped.end(), next, unseen.end());
  return escaped;
}

std::string unseenEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  for (const auto& character : charactersShownEscaped(text)) {
    out.append(text.substr(offset, character.offset - offset));
    appendUnicodeEscape(out, character.code);
    offset = character.offset + character.length;
  }
  out.append(text.substr(offset));
  return out;
}

}  // namespace dovel
