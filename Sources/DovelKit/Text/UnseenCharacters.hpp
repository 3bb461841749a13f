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
// Bytes that are not UTF-8 are passed over.
std::vector<TextCharacter> unseenCharacters(std::string_view text);

// `code` as a JSON-style escape: "\u200c", or a surrogate pair
// ("\ud80d\udc30") past U+FFFF.
void appendUnicodeEscape(std::string& out, char32_t code);

// The characters of `text` that a name printed for people shows escaped:
// those unseenCharacters finds, and each line or paragraph separator, which
// would split the printed line.
std::vector<TextCharacter> charactersShownEscaped(std::string_view text);

// `text` with each of its charactersShownEscaped written as a JSON-style
// escape, so that a name printed for people shows every character it holds.
// Inside a JSON string the escape stands for the same character.
std::string unseenEscaped(std::string_view text);

}  // namespace dovel
