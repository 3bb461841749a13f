// What shows as itself on the consent sheet is what the screen draws: each
// character the rule shows as itself in a face of the sheet, drawn by Qt
// Quick in that face and in the colour the sheet draws it in there, on the
// background of either look, has room (a positive advance) and ink a
// person sees; a mark adds ink to the letter it stands on and takes no room
// back. The rule measures with painters of its own; these tests look at
// what Qt Quick draws.
#include <unicode/uchar.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Theme/ThemeColors.hpp"
#include "Dovel/WhatRuns/QuickDrawing.hpp"
#include "Dovel/WhatRuns/WhatRunsFaces.hpp"
#include "Dovel/WhatRuns/WhatRunsText.hpp"

namespace dovel::test {
namespace {

constexpr double seen = 25;  // a pixel this far (ΔE) from what lies under it is seen

std::string utf8(const std::u32string& codes) { return QString::fromStdU32String(codes).toStdString(); }

std::string named(const std::u32string& codes) {
  std::string name;
  for (const auto code : codes)
    name += (name.empty() ? "U+" : "+U+") + QString::number(code, 16).toUpper().toStdString();
  return name;
}

// Where the sheet shows what runs, as its views draw it there: a command's
// lines and the rows' summaries in the foreign ink, the name in the
// question in the look's ink.
struct Place {
  const char* name;
  SheetFace where;
  QFont face;
  QColor (*ink)(bool dark);
};
std::vector<Place> places() {
  const auto faces = whatRunsFaces();
  const auto foreign = [](bool dark) { return foreignInk(dark); };
  const auto ink = [](bool dark) { return themeColor(DovelPalette::ink, dark); };
  return {{"command", SheetFace::command, faces.command, +foreign},
          {"row", SheetFace::row, faces.row, +foreign},
          {"title", SheetFace::title, faces.title, +ink}};
}

// Of `shown` (characters, or a letter and a mark on it), those Qt Quick
// draws in `place` without room or without ink `apart` from what lies
// under it, in a look.
std::vector<std::string> drawnWithoutInkOrRoom(const std::vector<std::u32string>& shown, const Place& place,
                                               double apart = seen) {
  QStringList texts;
  for (const auto& codes : shown) {
    if (codes.size() > 1) texts.append(QString::fromStdU32String(codes.substr(0, 1)));  // the letter alone, before
    texts.append(QString::fromStdU32String(codes));
  }
  std::vector<std::string> failures;
  for (const bool dark : {false, true}) {
    const QRgb background = themeColor(DovelPalette::bg, dark).rgb();
    const auto drawn = drawnByQuick(texts, place.face, place.ink(dark), background);
    std::size_t at = 0;
    for (const auto& codes : shown) {
      const bool onLetter = codes.size() > 1;
      const auto& letter = drawn[at];
      const auto& whole = drawn[onLetter ? at + 1 : at];
      at += onLetter ? 2 : 1;
      const bool room = onLetter ? whole.advance >= letter.advance - 0.01 : whole.advance > 0;
      const bool inked = inkApart(whole.image, onLetter ? letter.image : QImage(), background, apart);
      if (!room || !inked)
        failures.push_back(named(codes) + " in the " + place.name + " face, " + (dark ? "dark" : "light") +
                           (room ? ": no ink" : ": no room"));
    }
  }
  return failures;
}

// The characters of `text` shown as themselves, each mark with its letter,
// as the sheet's face `where` draws them.
std::vector<std::u32string> shownAsThemselves(const std::u32string& text, SheetFace where) {
  MeasuresLeft left;
  SheetDrawing drawing(sheetDrawnCharacters(where), left);
  std::vector<std::u32string> shown;
  const auto characters = whatRunsCharacters(utf8(text), drawing);
  for (std::size_t index = 0; index < characters.size(); ++index) {
    if (characters[index].shownAs != ShownAs::foreign) continue;
    shown.push_back(characters[index].mark ? std::u32string{text[index - 1], text[index]}
                                           : std::u32string(1, text[index]));
  }
  return shown;
}

// The characters that drew nothing, stepped back or drew white on the
// light look show as themselves only where they are drawn with ink and room.
TEST(WhatRunsFaces, WhatShowsAsItselfIsDrawnWithInkAndRoom) {
  qtApplication();
  for (const auto& place : places()) {
    std::vector<std::u32string> shown;
    for (const char32_t code :
         {U'\ufffc',     U'\u41a1',     U'\u41e8',     U'\u45c7',     U'\u476d',     U'\u4b25',
          U'\u2e3c',     U'\u2754',     U'\u2755',     U'\u2b1c',     U'\U0001f32b', U'\U0001f3fb',
          U'\U0001f4ae', U'\U0001f95b', U'\U0001f95f', U'\U0001f9b3', U'\U0001f9b4', U'\U0001f9b7',
          U'\u00e9',     U'\u0416',     U'\u05d0',     U'\U0001f44d', U'\u2764'}) {
      const auto more = shownAsThemselves(U"touch ~/a" + std::u32string(1, code) + U"b", place.where);
      shown.insert(shown.end(), more.begin(), more.end());
    }
    for (const auto& marked : {U"\u0416\u20d3", U"\u00e9\u20d3", U"\u4e2d\u20d3", U"\u0436\u0301", U"\u0436\u0308",
                               U"\u00ea\u0323", U"\u05d1\u05bc"}) {
      const auto more = shownAsThemselves(marked, place.where);
      shown.insert(shown.end(), more.begin(), more.end());
    }
    EXPECT_THAT(drawnWithoutInkOrRoom(shown, place), ::testing::IsEmpty());

    // Less room than none, in every face: never shown as itself.
    EXPECT_THAT(shown, ::testing::Not(::testing::Contains(std::u32string(1, U'\ufffc')))) << place.name;
    // What the faces any desktop has draw shows as itself.
    for (const auto& drawn : {U"\u00e9", U"\u0416", U"\u05d0", U"\U0001f44d", U"\u0436\u0308", U"\u00ea\u0323"})
      EXPECT_THAT(shown, ::testing::Contains(std::u32string(drawn))) << named(drawn) << " in the " << place.name;
  }
}

// Thin strokes that stand apart in the look's ink but not in the foreign
// ink the commands and the rows draw them in show as themselves only where
// the colour they are drawn in stands apart; what the faces draw plainly
// in it still shows.
TEST(WhatRunsFaces, ACharacterShowsAsItselfOnlyWhereItsInkStandsApartInTheColourItIsDrawnIn) {
  qtApplication();
  constexpr double standsApart = 40;  // as the rule measures
  std::u32string text = U"echo";
  for (const char32_t code : {U'\u25cb', U'\u2229', U'\u21e8', U'\u2690', U'\u269b', U'\u263e', U'\u2704', U'\ua700',
                              U'\ua701', U'\ua702', U'\ua703', U'\ua704', U'\ua705', U'\ua706', U'\u25a2', U'\u25c7',
                              U'\u2192', U'\u00e9', U'\u0416', U'\u05d0', U'\u263a', U'\u2211'})
    text += std::u32string{U' ', code};
  for (const auto& place : places()) {
    const auto shown = shownAsThemselves(text, place.where);
    EXPECT_THAT(drawnWithoutInkOrRoom(shown, place, standsApart), ::testing::IsEmpty());
    for (const auto& plain : {U"\u2192", U"\u00e9", U"\u0416", U"\u05d0", U"\u2211"})
      EXPECT_THAT(shown, ::testing::Contains(std::u32string(plain))) << named(plain) << " in the " << place.name;
  }
}

// A few marks on a letter of another script show as themselves wherever
// the face draws them on it, a stress mark on a Cyrillic vowel and the
// points of Hebrew letters among them, even where the point is a pixel or
// two; a mark the face sets outside the line, one on an ASCII letter and
// one that does not draw on its letter show as escapes. Each is what Qt
// Quick draws there.
TEST(WhatRunsFaces, AMarkShowsAsItselfWhereTheFaceDrawsItOnItsLetter) {
  qtApplication();
  using enum SheetFace;
  const std::vector<SheetFace> everywhere{command, row, title};
  for (const auto& [marked, showsIn] : std::initializer_list<std::pair<std::u32string, std::vector<SheetFace>>>{
           {U"\u044b\u0301", {command, title}},  // the row's face sets these above the line
           {U"\u0436\u0301", {command, title}},
           {U"\u0436\u0300", {command, title}},
           {U"\u0416\u0301", {command, title}},
           {U"\u0436\u0308", everywhere},
           {U"\u05e9\u05c1", everywhere},
           {U"\u05e9\u05c2", everywhere},
           {U"\u05d1\u05bc", everywhere},
           {U"\u00ea\u0323", everywhere},
           {U"e\u0301", {}},
           {U"\u0416\u20d3", {}},
       }) {
    for (const auto& place : places()) {
      const auto shown = shownAsThemselves(U"echo " + marked, place.where);
      const bool expected = std::find(showsIn.begin(), showsIn.end(), place.where) != showsIn.end();
      EXPECT_EQ(std::find(shown.begin(), shown.end(), marked) != shown.end(), expected)
          << named(marked) << " in the " << place.name << " face";
      // Qt Quick draws the mark where the rule shows it, and not where it
      // escapes a letter of the faces (not an ASCII one).
      if (marked.front() >= 0x80 && marked != U"\u0416\u20d3") {
        EXPECT_EQ(drawnWithoutInkOrRoom({marked}, place).empty(), expected) << named(marked) << " in " << place.name;
      }
    }
  }
}

// Cyrillic letters, each with each of the marks U+0300 to U+036F, spaced:
// 3,584 letters and marks new to the faces, more than a sheet measures.
std::u32string crafted() {
  std::u32string text;
  for (char32_t letter = U'\u0430'; letter <= U'\u044f'; ++letter) {
    for (char32_t mark = U'\u0300'; mark <= U'\u036f'; ++mark) text += std::u32string{letter, mark, U' '};
  }
  return text;
}

std::vector<ShownAs> shownAs(const std::u32string& text, CharacterDrawing& drawing) {
  std::vector<ShownAs> shown;
  for (const auto& character : whatRunsCharacters(utf8(text), drawing)) shown.push_back(character.shownAs);
  return shown;
}

// A widget of more characters new to the faces than one sheet may measure
// never holds the sheet up: over all the sheet shows in all its faces (its
// rows, the name in its question, a whole command) it measures its budget
// at most, and what it leaves shows as escapes; a later sheet measures on.
// A text of real shape shows whole.
TEST(WhatRunsFaces, ASheetMeasuresAtMostItsBudgetOfCharactersNewToTheFaces) {
  qtApplication();
  DrawnCharacters command(sheetInkedFace(SheetFace::command));
  DrawnCharacters title(sheetInkedFace(SheetFace::title));
  const auto measured = [&] { return command.measuredCount() + title.measuredCount(); };
  const auto text = crafted();
  // The commands of one widget, each of them new to the faces.
  std::vector<std::string> commands;
  for (std::size_t start = 0; start < text.size(); start += 600) commands.push_back(utf8(text.substr(start, 600)));
  const auto shownMarks = [&](CharacterDrawing& drawing) {
    std::size_t shown = 0;
    for (const auto& character : whatRunsCharacters(utf8(text), drawing))
      shown += character.mark && character.shownAs == ShownAs::foreign;
    return shown;
  };
  MeasuresLeft left;
  SheetDrawing commandLines(command, left);
  SheetDrawing name(title, left);
  whatRunsPieces(utf8(text.substr(0, 900)), wholeRoom, name);
  for (const auto& each : commands) whatRunsPieces(each, commandRoom, commandLines);
  whatRunsPieces(commands.back(), wholeRoom, commandLines);
  EXPECT_EQ(measured(), static_cast<std::size_t>(measuresPerSheet));
  const auto first = shownMarks(commandLines);
  EXPECT_EQ(measured(), static_cast<std::size_t>(measuresPerSheet));

  MeasuresLeft more;
  SheetDrawing later(command, more);
  const auto second = shownMarks(later);
  EXPECT_GT(measured(), static_cast<std::size_t>(measuresPerSheet)) << "a later sheet measures on";
  EXPECT_GT(second, first);

  DrawnCharacters fresh(sheetInkedFace(SheetFace::command));
  MeasuresLeft all;
  SheetDrawing honest(fresh, all);
  const std::string pangram =
      "echo '\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
      "\u043c\u044f\u0433\u043a\u0438\u0445 \u0444\u0440\u0430\u043d\u0446\u0443\u0437\u0441\u043a\u0438\u0445 "
      "\u0431\u0443\u043b\u043e\u043a, \u0434\u0430 \u0432\u044b\u043f\u0435\u0439 \u0447\u0430\u044e'";
  for (const auto& character : whatRunsCharacters(pangram, honest))
    EXPECT_NE(character.shownAs, ShownAs::escaped) << std::hex << static_cast<unsigned>(character.code);
}

// What a sheet decided holds for the sheet's life: a text shows alike each
// time the sheet shows it, though another sheet measured what this one had
// no budget for, and though the face forgot what it kept.
TEST(WhatRunsFaces, ASheetShowsATextAlikeEachTimeItShowsIt) {
  qtApplication();
  DrawnCharacters face(sheetInkedFace(SheetFace::command), 256);
  const auto text = crafted();
  MeasuresLeft few{400};
  SheetDrawing sheet(face, few);
  const auto first = shownAs(text, sheet);
  MeasuresLeft left;
  SheetDrawing other(face, left);
  EXPECT_NE(shownAs(text, other), first) << "the other sheet showed more";
  EXPECT_EQ(shownAs(text, sheet), first);
}

// A face keeps a bounded number of measures, however many characters it
// meets; one forgotten is measured again when asked, alike.
TEST(WhatRunsFaces, AFaceKeepsNoMoreMeasuresThanItsBound) {
  qtApplication();
  constexpr std::size_t bound = 300;
  DrawnCharacters face(sheetInkedFace(SheetFace::row), bound);
  std::u32string symbols;
  for (char32_t code = U'\u2190'; code < U'\u2590'; ++code) symbols += std::u32string{code, U' '};
  MeasuresLeft left;
  SheetDrawing sheet(face, left);
  const auto first = shownAs(symbols, sheet);
  const auto measured = face.measuredCount();
  EXPECT_GT(measured, 2 * bound);
  EXPECT_LE(face.keptCount(), bound);
  MeasuresLeft more;
  SheetDrawing again(face, more);
  EXPECT_EQ(shownAs(symbols, again), first);
  EXPECT_GT(face.measuredCount(), measured) << "what the face forgot is measured again";
  EXPECT_LE(face.keptCount(), bound);
}

// Every code point the rule shows as itself, alone or as a mark on a
// letter, drawn as the sheet draws it in each of its faces.
TEST(WhatRunsFaces, EveryCharacterShownAsItselfIsDrawnWithInkAndRoom) {
  qtApplication();
  for (const auto& place : places()) {
    std::vector<std::u32string> shown;
    for (char32_t code = 0x80; code <= 0x10ffff; ++code) {
      if (code >= 0xd800 && code <= 0xdfff) continue;
      const bool mark = (U_GET_GC_MASK(static_cast<UChar32>(code)) & U_GC_M_MASK) != 0;
      const auto more =
          shownAsThemselves(mark ? std::u32string{U'\u00e9', code} : std::u32string(1, code), place.where);
      for (const auto& codes : more) {
        if (codes.back() == code) shown.push_back(codes);
      }
    }
    const auto failures = drawnWithoutInkOrRoom(shown, place);
    EXPECT_THAT(failures, ::testing::IsEmpty())
        << failures.size() << " of " << shown.size() << " shown as themselves in the " << place.name << " face";
  }
}

}  // namespace
}  // namespace dovel::test
