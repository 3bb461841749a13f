#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dovel {

// One character of a UTF-8 text: where its bytes start, how many there are
// and its code point.
struct TextCharacter {
  std::size_t offset = 0;
  std::size_t length = 0;
  char32_t code = 0;
};

// The characters of `text` that show nothing where they stand, in order:
// default-ignorable characters (a zero-width space, a direction mark, a
// Hangul filler) and format characters (an interlinear annotation mark, a
// hieroglyph format control), except the few that join or pick what is shown
// there. A joiner counts between two emoji it joins into one glyph, and a
// joiner or non-joiner beside a virama or where it makes or breaks the join
// of two letters of a script that joins (Arabic, Syriac, Mongolian); tag
// characters count after an emoji, where they pick a flag. Variation
// selectors never count: they pick a style or a glyph form of the character
// before them (emoji or text style, an ideograph's variant), not another
// character. Marks that show beside digits (the Arabic number sign) count.
// Bytes that are not UTF-8 are passed over. One pass, linear in the text.
std::vector<TextCharacter> unseenCharacters(std::string_view text);

// `text` without its unseenCharacters: what is drawn.
std::string withoutUnseenCharacters(std::string_view text);

// How an escape writes a character past U+FFFF: as a JSON string reads it
// (a surrogate pair, "\ud80d\udc30"), or as one code point for people and
// shells ("\U00013430"). Both write "\u200c" below it.
enum class UnicodeEscape { json, text };

// `code` as an escape: "\u200c", or past U+FFFF as `form` writes it.
void appendUnicodeEscape(std::string& out, char32_t code, UnicodeEscape form);

// The characters of `text` that a text printed for people shows escaped:
// those unseenCharacters finds, except a variation selector that styles the
// character just before it (the emoji style of "\u2764\ufe0f", a keycap's
// digit), which prints with it; and each line or paragraph separator, which
// would split the printed line. Emoji joined into one, skin tones, keycaps
// and flags print as themselves. One pass, linear in the text.
std::vector<TextCharacter> charactersShownEscaped(std::string_view text);

// `text` with each of its charactersShownEscaped written as an escape, so
// that a text printed for people shows every character it holds. With the
// json form, an escape inside a JSON string stands for the same character.
std::string unseenEscaped(std::string_view text, UnicodeEscape form);

}  // namespace dovel
