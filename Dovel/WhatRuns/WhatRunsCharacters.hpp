#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dovel {

// How one character of what runs (a command, a program's name, a script's
// path, an address) shows on screen.
enum class ShownAs {
  written,  // printable ASCII and the plain space: as written
  foreign,  // text outside ASCII that reads as itself: shown, marked as such
  escaped,  // anything else: its escape ("\u00a0")
};

// One character of a text of what runs and how it shows.
struct WhatRunsCharacter {
  std::size_t offset = 0;  // its bytes in the text
  std::size_t length = 0;
  char32_t code = 0;  // the byte, for one that is not UTF-8
  ShownAs shownAs = ShownAs::written;
  // It draws nothing: a space, a line break, any other blank, a control, a
  // selector or an invisible character. Runs of these fold.
  bool blank = false;
  bool notUTF8 = false;  // a byte that starts no character
  // It draws with the character before it: a combining mark, or a character
  // Unicode joins to it in one cluster (a conjoining jamo, a voiced sound
  // mark after a kana).
  bool mark = false;
};

// Which characters the screen draws as themselves (see DrawnCharacters and
// SheetDrawing).
class CharacterDrawing {
 public:
  virtual ~CharacterDrawing() = default;
  // Alone, where it stands.
  virtual bool draws(char32_t code) = 0;
  // A mark on the character it stands on.
  virtual bool drawsOn(char32_t base, char32_t mark) = 0;
};

// The most characters one cluster (what a screen draws as one character:
// a letter and its marks, a syllable of conjoining jamo) joins to its first
// that show as themselves: as many marks as real text stacks (a Vietnamese
// vowel has two, a Hebrew letter or a Burmese syllable up to four). A
// cluster of more has each after its first escaped, so that the count
// reads whole and no cluster, however long, is drawn as one piece.
constexpr int shownJoinedToOne = 4;

// The characters of `text` by an allow-list: printable ASCII and the plain
// space show as written. Every other blank (a no-break space, the braille
// blank, a Hangul filler), control, line or paragraph separator,
// invisible or format character, variation selector, unassigned or private
// character and byte that is not UTF-8 is escaped; so is a combining mark
// on a character not shown as itself (an ASCII letter), a character that
// looks like ASCII punctuation or digits ("∕", "；", "１"), and a letter that
// looks like an ASCII one (Cyrillic "ѕ", Greek "ο", fullwidth "ｓ") inside a
// word that holds ASCII letters or digits or only such look-alikes, so
// that "ѕudo" never reads as "sudo". Other text outside ASCII ("Привет",
// "Café", "שלום") shows as itself, marked foreign, where `drawing` draws
// it, of a cluster that joins more than shownJoinedToOne to its first only
// that first; a mark only on a base shown as itself. Everything else is
// escaped. Linear in the text.
std::vector<WhatRunsCharacter> whatRunsCharacters(std::string_view text, CharacterDrawing& drawing);
// As the consent sheet's command face draws it (sheetDrawnCharacters), the
// text alone on a sheet of its own (SheetDrawing).
std::vector<WhatRunsCharacter> whatRunsCharacters(std::string_view text);

// A character's escape: "\n", "\t", "\r", "\u0000", "\u00a0",
// "\U000e0100"; "\xe9" for a byte that is not UTF-8.
std::string whatRunsEscape(const WhatRunsCharacter& character);

}  // namespace dovel
