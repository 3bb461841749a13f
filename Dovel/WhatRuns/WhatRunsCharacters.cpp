#include "Dovel/WhatRuns/WhatRunsCharacters.hpp"

#include <QString>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>
#include <utf8proc.h>

#include <unordered_map>

#include "Dovel/WhatRuns/WhatRunsFaces.hpp"
#include "DovelKit/Text/UnseenCharacters.hpp"

namespace dovel {
namespace {

// What a character is before the words around it are read.
enum class Reading {
  written,
  foreign,
  escaped,
  mark,       // shows as its base does
  lookAlike,  // a letter or digit that reads as ASCII: escaped inside an ASCII word
};

bool isVariationSelector(char32_t code) {
  return (code >= 0xfe00 && code <= 0xfe0f) || (code >= 0xe0100 && code <= 0xe01ef) ||
         (code >= 0x180b && code <= 0x180d) || code == 0x180f;
}

// Draws nothing where it stands, though it is not a control: a blank, a
// separator, a selector, an invisible or format character, the braille
// blank (a symbol whose glyph is empty), the object replacement character
// (which stands for something outside the text).
bool drawsNothing(char32_t code) {
  constexpr char32_t brailleBlank = 0x2800;
  constexpr char32_t objectReplacement = 0xfffc;
  const auto point = static_cast<UChar32>(code);
  const auto type = u_charType(point);
  return u_hasBinaryProperty(point, UCHAR_WHITE_SPACE) ||
         u_hasBinaryProperty(point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || isVariationSelector(code) ||
         code == brailleBlank || code == objectReplacement || type == U_LINE_SEPARATOR ||
         type == U_PARAGRAPH_SEPARATOR ||
         (type == U_FORMAT_CHAR && !u_hasBinaryProperty(point, UCHAR_PREPENDED_CONCATENATION_MARK));
}

bool isPrintableAscii(UChar unit) { return unit > 0x20 && unit < 0x7f; }

bool allPrintableAscii(const UChar* units, int32_t length) {
  if (length <= 0) return false;
  for (int32_t index = 0; index < length; ++index) {
    if (!isPrintableAscii(units[index])) return false;
  }
  return true;
}

// Characters outside ASCII that read as ASCII: their confusable skeleton or
// their compatibility form is printable ASCII ("ѕ" reads "s", "∕" reads "/",
// "１" reads "1"). Each character is asked about once per text.
class AsciiLookAlikes {
 public:
  bool contains(char32_t code) {
    auto found = known_.find(code);
    if (found == known_.end()) found = known_.emplace(code, readsAsAscii(code)).first;
    return found->second;
  }

 private:
  static const USpoofChecker* checker() {
    // Opened once; its const operations are safe on any thread.
    static const USpoofChecker* const opened = [] {
      UErrorCode status = U_ZERO_ERROR;
      USpoofChecker* made = uspoof_open(&status);
      return U_SUCCESS(status) ? made : nullptr;
    }();
    return opened;
  }

  static bool readsAsAscii(char32_t code) {
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(code));
    constexpr int32_t capacity = 32;
    UChar read[capacity];
    UErrorCode status = U_ZERO_ERROR;
    if (const auto* spoof = checker()) {
      const auto readLength = uspoof_getSkeleton(spoof, 0, units, length, read, capacity, &status);
      if (U_SUCCESS(status) && allPrintableAscii(read, readLength)) return true;
    }
    status = U_ZERO_ERROR;
    const UNormalizer2* compatibility = unorm2_getNFKCInstance(&status);
    if (U_FAILURE(status)) return false;
    const auto readLength = unorm2_normalize(compatibility, units, length, read, capacity, &status);
    return U_SUCCESS(status) && allPrintableAscii(read, readLength);
  }

  std::unordered_map<char32_t, bool> known_;
};

Reading readingOf(char32_t code, AsciiLookAlikes& lookAlikes) {
  const auto point = static_cast<UChar32>(code);
  const auto type = u_charType(point);
  // Nothing yet, anything a font likes, a sign drawn over the digits after it.
  if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE || type == U_FORMAT_CHAR)
    return Reading::escaped;
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK) return Reading::mark;
  if (!lookAlikes.contains(code)) return Reading::foreign;
  const bool letterOrDigit = (U_GET_GC_MASK(point) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
  return letterOrDigit ? Reading::lookAlike : Reading::escaped;
}

bool isAsciiLetter(char32_t code) { return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'); }

// Letters, digits and the marks on them make a word.
bool inWord(const WhatRunsCharacter& character, Reading reading) {
  if (character.notUTF8) return false;
  if (character.code < 0x80) return isAsciiLetter(character.code) || (character.code >= '0' && character.code <= '9');
  if (reading == Reading::mark || reading == Reading::lookAlike) return true;
  return (U_GET_GC_MASK(static_cast<UChar32>(character.code)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0 &&
         reading == Reading::foreign;
}

// The character whose bytes start at `offset`, and how it reads by itself.
WhatRunsCharacter characterAt(std::string_view text, std::size_t offset, Reading& reading,
                              AsciiLookAlikes& lookAlikes) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) {
    const bool printable = byte >= 0x20 && byte < 0x7f;
    reading = printable ? Reading::written : Reading::escaped;
    return {.offset = offset,
            .length = 1,
            .code = byte,
            .shownAs = printable ? ShownAs::written : ShownAs::escaped,
            .blank = !printable || byte == ' '};
  }
  utf8proc_int32_t code = 0;
  const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                       static_cast<utf8proc_ssize_t>(text.size() - offset), &code);
  if (length < 0) {
    reading = Reading::escaped;
    return {.offset = offset, .length = 1, .code = byte, .shownAs = ShownAs::escaped, .notUTF8 = true};
  }
  WhatRunsCharacter character{
      .offset = offset, .length = static_cast<std::size_t>(length), .code = static_cast<char32_t>(code)};
  // C1 controls draw nothing, as C0 ones.
  if (code <= 0x9f || drawsNothing(character.code)) {
    reading = Reading::escaped;
    character.blank = true;
  } else {
    reading = readingOf(character.code, lookAlikes);
  }
  return character;
}

// A look-alike shows as itself only in a word of another script that holds
// letters of its own: "Привет", never "ѕudo" or a word of look-alikes alone.
void readWord(const std::vector<WhatRunsCharacter>& characters, std::vector<Reading>& readings, std::size_t start,
              std::size_t end) {
  bool asciiLetters = false;
  bool onlyLookAlikes = true;
  for (auto index = start; index < end; ++index) {
    if (readings[index] == Reading::mark) continue;
    asciiLetters = asciiLetters || isAsciiLetter(characters[index].code);
    onlyLookAlikes = onlyLookAlikes && readings[index] == Reading::lookAlike;
  }
  for (auto index = start; index < end; ++index) {
    if (readings[index] == Reading::lookAlike)
      readings[index] = asciiLetters || onlyLookAlikes ? Reading::escaped : Reading::foreign;
  }
}

// Each cluster of what may show as itself (foreign text and the marks on
// it), found by the rule that ends the views' lines: what it joins to its
// first character draws with that one, and a cluster that joins more than
// shownJoinedToOne has each of them escaped. Before anything is measured,
// so that what is escaped costs no measure.
void keepFewJoined(std::string_view text, std::vector<WhatRunsCharacter>& characters, std::vector<Reading>& readings) {
  const auto mayShow = [&](std::size_t index) {
    return readings[index] == Reading::foreign || readings[index] == Reading::mark;
  };
  for (std::size_t start = 0; start < characters.size();) {
    if (!mayShow(start)) {
      ++start;
      continue;
    }
    auto end = start + 1;
    while (end < characters.size() && mayShow(end)) ++end;
    const auto& last = characters[end - 1];
    const auto run = QString::fromUtf8(text.data() + characters[start].offset,
                                       static_cast<qsizetype>(last.offset + last.length - characters[start].offset));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run);
    auto index = start;
    qsizetype at = 0;  // where `index` starts in `run`
    for (auto boundary = finder.toNextBoundary(); boundary != -1; boundary = finder.toNextBoundary()) {
      const auto first = index;
      for (; at < boundary; ++index) at += characters[index].code > 0xffff ? 2 : 1;
      const bool tooMany = index - first > 1 + shownJoinedToOne;
      for (auto joined = first + 1; joined < index; ++joined) {
        characters[joined].mark = true;
        if (tooMany) readings[joined] = Reading::escaped;
      }
    }
    start = end;
  }
}

// What would show as itself shows so only where `drawing` draws it: a
// character by itself, and a mark on its base.
void keepWhatDraws(const std::vector<WhatRunsCharacter>& characters, std::vector<Reading>& readings,
                   CharacterDrawing& drawing) {
  for (std::size_t index = 0; index < characters.size();) {
    if (readings[index] == Reading::mark) {  // on nothing: the text's start
      readings[index++] = Reading::escaped;
      continue;
    }
    const auto base = index;
    if (readings[base] == Reading::foreign && !drawing.draws(characters[base].code)) readings[base] = Reading::escaped;
    auto end = base + 1;
    while (end < characters.size() && readings[end] == Reading::mark) ++end;
    bool onShown = readings[base] == Reading::foreign;
    for (auto mark = base + 1; mark < end; ++mark) {
      onShown = onShown && drawing.drawsOn(characters[base].code, characters[mark].code);
      readings[mark] = onShown ? Reading::foreign : Reading::escaped;
    }
    index = end;
  }
}

}  // namespace

std::vector<WhatRunsCharacter> whatRunsCharacters(std::string_view text, CharacterDrawing& drawing) {
  std::vector<WhatRunsCharacter> characters;
  std::vector<Reading> readings;
  AsciiLookAlikes lookAlikes;
  for (std::size_t offset = 0; offset < text.size();) {
    Reading reading = Reading::written;
    characters.push_back(characterAt(text, offset, reading, lookAlikes));
    characters.back().mark = reading == Reading::mark;
    readings.push_back(reading);
    offset += characters.back().length;
  }
  for (std::size_t start = 0; start < characters.size();) {
    if (!inWord(characters[start], readings[start])) {
      ++start;
      continue;
    }
    auto end = start + 1;
    while (end < characters.size() && inWord(characters[end], readings[end])) ++end;
    readWord(characters, readings, start, end);
    start = end;
  }
  keepFewJoined(text, characters, readings);
  keepWhatDraws(characters, readings, drawing);
  for (std::size_t index = 0; index < characters.size(); ++index) {
    auto& character = characters[index];
    if (character.code >= 0x80 && !character.notUTF8)
      character.shownAs = readings[index] == Reading::foreign ? ShownAs::foreign : ShownAs::escaped;
  }
  return characters;
}

std::vector<WhatRunsCharacter> whatRunsCharacters(std::string_view text) {
  MeasuresLeft left;
  SheetDrawing drawing(sheetDrawnCharacters(SheetFace::command), left);
  return whatRunsCharacters(text, drawing);
}

std::string whatRunsEscape(const WhatRunsCharacter& character) {
  std::string escape;
  if (character.notUTF8) {
    constexpr char hex[] = "0123456789abcdef";
    escape = "\\x";
    escape += hex[(character.code >> 4) & 0xf];
    escape += hex[character.code & 0xf];
    return escape;
  }
  switch (character.code) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    default:
      appendUnicodeEscape(escape, character.code, UnicodeEscape::text);
      return escape;
  }
}

}  // namespace dovel
