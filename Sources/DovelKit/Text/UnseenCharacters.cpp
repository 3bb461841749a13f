#include "DovelKit/Text/UnseenCharacters.hpp"

#include <unicode/uchar.h>
#include <utf8proc.h>

#include <optional>

namespace dovel {
namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200c;
constexpr char32_t kZeroWidthJoiner = 0x200d;
constexpr char32_t kCombiningKeycap = 0x20e3;
constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;
// A byte that starts no well-formed character stands in the scan as U+FFFD,
// which joins nothing and is no emoji: a break in what joins.
constexpr char32_t kReplacement = 0xfffd;

// The character whose bytes start at `offset` (< text.size()).
TextCharacter characterAt(std::string_view text, std::size_t offset) {
  auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) return {offset, 1, byte};
  utf8proc_int32_t code = 0;
  auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                 static_cast<utf8proc_ssize_t>(text.size() - offset), &code);
  if (length < 0) return {offset, 1, kReplacement};
  return {offset, static_cast<std::size_t>(length), static_cast<char32_t>(code)};
}

bool isTag(char32_t code) { return code >= 0xe0020 && code <= 0xe007f; }

bool isEmojiStyleSelector(char32_t code) { return code == 0xfe0e || code == 0xfe0f; }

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

UJoiningType joiningType(char32_t code) {
  return static_cast<UJoiningType>(u_getIntPropertyValue(static_cast<UChar32>(code), UCHAR_JOINING_TYPE));
}

// Marks, format characters and the joiners themselves: a letter joins
// across them or not by what stands beyond.
bool passedOverInJoining(char32_t code) {
  return code == kZeroWidthJoiner || code == kZeroWidthNonJoiner || joiningType(code) == U_JT_TRANSPARENT;
}

bool isVirama(std::optional<char32_t> code) { return code && u_getCombiningClass(static_cast<UChar32>(*code)) == 9; }

// Whether a variation selector picks a form of `base`, the character just
// before it: emoji or text style for a character that has both, another
// glyph form for any other drawn character.
bool selectorStyles(char32_t selector, std::optional<char32_t> base) {
  if (!base || isVariationSelector(*base)) return false;
  const auto point = static_cast<UChar32>(*base);
  if (isEmojiStyleSelector(selector)) return u_hasBinaryProperty(point, UCHAR_EMOJI);
  return (U_GET_GC_MASK(point) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// What the characters before the one being read leave for it to know.
struct Behind {
  std::optional<char32_t> previous;         // the character just before
  UJoiningType joining = U_JT_NON_JOINING;  // of the nearest letter that joining does not pass over
  bool emojiBefore = false;                 // the nearest character that extends no emoji is one
  bool pictographicBeforeTags = false;      // the nearest character that is no tag is an emoji

  void pass(char32_t code) {
    previous = code;
    if (code < 0x80) {
      joining = U_JT_NON_JOINING;
      emojiBefore = pictographicBeforeTags = false;
      return;
    }
    if (!passedOverInJoining(code)) joining = joiningType(code);
    if (!extendsEmoji(code)) emojiBefore = isPictographic(code);
    if (!isTag(code)) pictographicBeforeTags = isPictographic(code);
  }
};

// The joining type of the nearest letter at or after an offset that joining
// does not pass over. A run of joiners and marks is read once: offsets asked
// for only grow, and every offset inside the run has the same answer.
class JoiningAhead {
 public:
  explicit JoiningAhead(std::string_view text) : text_(text) {}

  UJoiningType from(std::size_t offset) {
    if (scanned_ && offset <= found_) return joining_;
    scanned_ = true;
    found_ = offset;
    while (found_ < text_.size()) {
      auto character = characterAt(text_, found_);
      if (!passedOverInJoining(character.code)) {
        joining_ = joiningType(character.code);
        return joining_;
      }
      found_ += character.length;
    }
    joining_ = U_JT_NON_JOINING;
    return joining_;
  }

 private:
  std::string_view text_;
  bool scanned_ = false;
  std::size_t found_ = 0;
  UJoiningType joining_ = U_JT_NON_JOINING;
};

// A joiner or non-joiner changes what is shown when it makes or breaks a join
// of cursive letters (a non-joiner between two that would join, a joiner
// beside a letter that would otherwise stand alone on that side), picks a
// conjunct's form beside a virama, or joins two emoji into one.
bool joinerShows(const TextCharacter& joiner, const Behind& behind, std::optional<char32_t> next, UJoiningType after) {
  if (isVirama(behind.previous) || isVirama(next)) return true;
  const auto before = behind.joining;
  bool joinsForward = before == U_JT_DUAL_JOINING || before == U_JT_LEFT_JOINING || before == U_JT_JOIN_CAUSING;
  bool joinsBackward = after == U_JT_DUAL_JOINING || after == U_JT_RIGHT_JOINING || after == U_JT_JOIN_CAUSING;
  if (joiner.code == kZeroWidthNonJoiner) return joinsForward && joinsBackward;
  if (joinsForward != joinsBackward) return true;
  return behind.emojiBefore && next && isPictographic(*next);
}

bool showsNothing(char32_t code) {
  if (isVariationSelector(code)) return true;
  const auto point = static_cast<UChar32>(code);
  if (u_hasBinaryProperty(point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  return u_charType(point) == U_FORMAT_CHAR && !u_hasBinaryProperty(point, UCHAR_PREPENDED_CONCATENATION_MARK);
}

// Who reads the characters found: the name rule, which drops every
// variation selector, or a printer, which keeps those that style the
// character before them and escapes line and paragraph separators.
enum class Reader { nameRule, printer };

// The characters of `text` the reader takes as showing nothing, in one pass.
std::vector<TextCharacter> unseenFor(std::string_view text, Reader reader) {
  std::vector<TextCharacter> unseen;
  Behind behind;
  JoiningAhead ahead(text);
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto character = characterAt(text, offset);
    const auto code = character.code;
    const auto end = offset + character.length;
    if (code >= 0x80) {
      bool escaped = false;
      if (code == kZeroWidthJoiner || code == kZeroWidthNonJoiner) {
        std::optional<char32_t> next;
        if (end < text.size()) next = characterAt(text, end).code;
        escaped = !joinerShows(character, behind, next, ahead.from(end));
      } else if (isTag(code)) {
        escaped = !behind.pictographicBeforeTags;
      } else if (reader == Reader::printer && isVariationSelector(code)) {
        escaped = !selectorStyles(code, behind.previous);
      } else if (reader == Reader::printer && (code == kLineSeparator || code == kParagraphSeparator)) {
        escaped = true;
      } else {
        escaped = showsNothing(code);
      }
      if (escaped) unseen.push_back(character);
    }
    behind.pass(code);
    offset = end;
  }
  return unseen;
}

void appendHex(std::string& out, char32_t value, int digits) {
  constexpr char hex[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xf];
}

}  // namespace

std::vector<TextCharacter> unseenCharacters(std::string_view text) { return unseenFor(text, Reader::nameRule); }

std::string withoutUnseenCharacters(std::string_view text) {
  std::string drawn;
  drawn.reserve(text.size());
  std::size_t offset = 0;
  for (const auto& unseen : unseenCharacters(text)) {
    drawn.append(text.substr(offset, unseen.offset - offset));
    offset = unseen.offset + unseen.length;
  }
  drawn.append(text.substr(offset));
  return drawn;
}

void appendUnicodeEscape(std::string& out, char32_t code, UnicodeEscape form) {
  if (code <= 0xffff) {
    out += "\\u";
    return appendHex(out, code, 4);
  }
  if (form == UnicodeEscape::text) {
    out += "\\U";
    return appendHex(out, code, 8);
  }
  code -= 0x10000;
  out += "\\u";
  appendHex(out, 0xd800 + (code >> 10), 4);
  out += "\\u";
  appendHex(out, 0xdc00 + (code & 0x3ff), 4);
}

std::vector<TextCharacter> charactersShownEscaped(std::string_view text) { return unseenFor(text, Reader::printer); }

std::string unseenEscaped(std::string_view text, UnicodeEscape form) {
  std::string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  for (const auto& character : charactersShownEscaped(text)) {
    out.append(text.substr(offset, character.offset - offset));
    appendUnicodeEscape(out, character.code, form);
    offset = character.offset + character.length;
  }
  out.append(text.substr(offset));
  return out;
}

}  // namespace dovel
