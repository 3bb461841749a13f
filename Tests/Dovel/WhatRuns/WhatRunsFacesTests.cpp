// What shows as itself on the consent sheet is what the screen draws: each
// character the rule shows as itself, drawn by Qt Quick in the sheet's
// faces and foreign ink on the background of either look, has room (a
// positive advance) and ink a person sees; a mark adds ink to the letter
// it stands on and takes no room back. The rule measures with painters of
// its own; these tests look at what Qt Quick draws.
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

// Of `shown` (characters, or a letter and a mark on it), those Qt Quick
// draws without room or without ink seen in a face of the sheet, in a look.
std::vector<std::string> drawnWithoutInkOrRoom(const std::vector<std::u32string>& shown) {
  QStringList texts;
  for (const auto& codes : shown) {
    if (codes.size() > 1) texts.append(QString::fromStdU32String(codes.substr(0, 1)));  // the letter alone, before
    texts.append(QString::fromStdU32String(codes));
  }
  const auto faces = whatRunsFaces();
  std::vector<std::string> failures;
  for (const auto& [faceName, face] :
       {std::pair{"command", faces.command}, {"row", faces.row}, {"title", faces.title}}) {
    for (const bool dark : {false, true}) {
      const QRgb background = themeColor(DovelPalette::bg, dark).rgb();
      const auto drawn = drawnByQuick(texts, face, foreignInk(dark), background);
      std::size_t at = 0;
      for (const auto& codes : shown) {
        const bool onLetter = codes.size() > 1;
        const auto& letter = drawn[at];
        const auto& whole = drawn[onLetter ? at + 1 : at];
        at += onLetter ? 2 : 1;
        const bool room = onLetter ? whole.advance >= letter.advance - 0.01 : whole.advance > 0;
        const bool ink = inkApart(whole.image, onLetter ? letter.image : QImage(), background, seen);
        if (!room || !ink)
          failures.push_back(named(codes) + " in the " + faceName + " face, " + (dark ? "dark" : "light") +
                             (room ? ": no ink" : ": no room"));
      }
    }
  }
  return failures;
}

// The characters of `text` shown as themselves, each mark with its letter.
std::vector<std::u32string> shownAsThemselves(const std::u32string& text) {
  std::vector<std::u32string> shown;
  const auto characters = whatRunsCharacters(utf8(text));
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
  std::vector<std::u32string> shown;
  for (const char32_t code : {U'\ufffc',     U'\u41a1',     U'\u41e8',     U'\u45c7',     U'\u476d',     U'\u4b25',
                              U'\u2e3c',     U'\u2754',     U'\u2755',     U'\u2b1c',     U'\U0001f32b', U'\U0001f3fb',
                              U'\U0001f4ae', U'\U0001f95b', U'\U0001f95f', U'\U0001f9b3', U'\U0001f9b4', U'\U0001f9b7',
                              U'\u00e9',     U'\u0416',     U'\u05d0',     U'\U0001f44d', U'\u2764'}) {
    const auto more = shownAsThemselves(U"touch ~/a" + std::u32string(1, code) + U"b");
    shown.insert(shown.end(), more.begin(), more.end());
  }
  for (const auto& marked : {U"\u0416\u20d3", U"\u00e9\u20d3", U"\u4e2d\u20d3", U"\u0436\u0301", U"\u0436\u0308",
                             U"\u00ea\u0323", U"\u05d1\u05bc"}) {
    const auto more = shownAsThemselves(marked);
    shown.insert(shown.end(), more.begin(), more.end());
  }
  EXPECT_THAT(drawnWithoutInkOrRoom(shown), ::testing::IsEmpty());

  // Less room than none, in every face: never shown as itself.
  EXPECT_THAT(shown, ::testing::Not(::testing::Contains(std::u32string(1, U'\ufffc'))));
  // What the faces any desktop has draw shows as itself.
  for (const auto& drawn : {U"\u00e9", U"\u0416", U"\u05d0", U"\U0001f44d", U"\u0436\u0308", U"\u00ea\u0323"})
    EXPECT_THAT(shown, ::testing::Contains(std::u32string(drawn))) << named(drawn);
}

// A text of more characters new to the faces than one text may measure
// never holds the view up: what it leaves unmeasured shows as escapes, and
// a later text measures on. A text of real shape shows whole.
TEST(WhatRunsFaces, ATextMeasuresAtMostItsShareOfCharactersNewToTheFaces) {
  qtApplication();
  const auto sheet = whatRunsFaces();
  DrawnCharacters faces({sheet.command, sheet.row, sheet.title});
  std::u32string crafted;
  for (char32_t letter = U'\u0430'; letter <= U'\u044f'; ++letter) {
    for (char32_t mark = U'\u0300'; mark <= U'\u036f'; ++mark) crafted += std::u32string{letter, mark, U' '};
  }
  const auto shownMarks = [&] {
    DrawingWithin drawing(faces, newMeasuresPerText);
    std::size_t shown = 0;
    for (const auto& character : whatRunsCharacters(utf8(crafted), drawing))
      shown += character.mark && character.shownAs == ShownAs::foreign;
    return shown;
  };
  const auto first = shownMarks();
  EXPECT_LE(faces.measuredCount(), static_cast<std::size_t>(newMeasuresPerText));
  const auto second = shownMarks();
  EXPECT_GT(faces.measuredCount(), static_cast<std::size_t>(newMeasuresPerText)) << "a later text measures on";
  EXPECT_GT(second, first);

  DrawnCharacters fresh({sheet.command, sheet.row, sheet.title});
  DrawingWithin drawing(fresh, newMeasuresPerText);
  const std::string pangram =
      "echo '\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
      "\u043c\u044f\u0433\u043a\u0438\u0445 \u0444\u0440\u0430\u043d\u0446\u0443\u0437\u0441\u043a\u0438\u0445 "
      "\u0431\u0443\u043b\u043e\u043a, \u0434\u0430 \u0432\u044b\u043f\u0435\u0439 \u0447\u0430\u044e'";
  for (const auto& character : whatRunsCharacters(pangram, drawing))
    EXPECT_NE(character.shownAs, ShownAs::escaped) << std::hex << static_cast<unsigned>(character.code);
}

// Every code point the rule shows as itself, alone or as a mark on a
// letter, drawn as the sheet draws it.
TEST(WhatRunsFaces, EveryCharacterShownAsItselfIsDrawnWithInkAndRoom) {
  qtApplication();
  std::vector<std::u32string> shown;
  for (char32_t code = 0x80; code <= 0x10ffff; ++code) {
    if (code >= 0xd800 && code <= 0xdfff) continue;
    const bool mark = (U_GET_GC_MASK(static_cast<UChar32>(code)) & U_GC_M_MASK) != 0;
    const auto more = shownAsThemselves(mark ? std::u32string{U'\u00e9', code} : std::u32string(1, code));
    for (const auto& codes : more) {
      if (codes.back() == code) shown.push_back(codes);
    }
  }
  const auto failures = drawnWithoutInkOrRoom(shown);
  EXPECT_THAT(failures, ::testing::IsEmpty()) << failures.size() << " of " << shown.size() << " shown as themselves";
}

}  // namespace
}  // namespace dovel::test
