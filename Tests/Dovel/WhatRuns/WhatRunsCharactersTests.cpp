// What runs shows by an allow-list: printable ASCII and the plain space as
// written; other text as itself only where it reads as nothing else and is
// drawn, marked foreign; everything else, blanks, selectors, marks on ASCII
// letters, letters that pass for ASCII ones and what piles on one letter
// (marks, jamo, voiced marks) past a few, by its escape. What the screen draws is the faces' to say: here every
// character draws, unless a test says otherwise.
#include <unicode/uchar.h>

#include <set>

#include <gtest/gtest.h>

#include "Dovel/WhatRuns/WhatRunsCharacters.hpp"

namespace dovel::test {
namespace {

// Faces that draw every character but those listed, and every mark.
class FacesDrawing : public CharacterDrawing {
 public:
  explicit FacesDrawing(std::set<char32_t> undrawn = {}) : undrawn_(std::move(undrawn)) {}
  bool draws(char32_t code) override { return !undrawn_.contains(code); }
  bool drawsOn(char32_t, char32_t mark) override { return !undrawn_.contains(mark); }

 private:
  std::set<char32_t> undrawn_;
};

// The text as the rule shows it: foreign runs in [brackets], escapes written out.
std::string shown(std::string_view text, std::set<char32_t> undrawn = {}) {
  std::string out;
  bool inForeign = false;
  FacesDrawing drawing(std::move(undrawn));
  for (const auto& character : whatRunsCharacters(text, drawing)) {
    const bool foreign = character.shownAs == ShownAs::foreign;
    if (foreign != inForeign) out += foreign ? "[" : "]";
    inForeign = foreign;
    out += character.shownAs == ShownAs::escaped ? whatRunsEscape(character)
                                                 : std::string(text.substr(character.offset, character.length));
  }
  if (inForeign) out += "]";
  return out;
}

TEST(WhatRunsCharacters, OnlyPrintableAsciiAndTheSpaceShowAsWrittenAndOtherScriptsReadAsThemselvesMarked) {
  for (const auto& [text, expected] : std::initializer_list<std::pair<std::string, std::string>>{
           {"echo 'a b' ~/x; ls -la | wc > /tmp/y", "echo 'a b' ~/x; ls -la | wc > /tmp/y"},
           // Blanks other than the space.
           {"true\u00a0; touch", "true\\u00a0; touch"},
           {"a\u2000\u200a\u202f\u205f\u3000\u1680b", "a\\u2000\\u200a\\u202f\\u205f\\u3000\\u1680b"},
           {"a\u2800\u3164\u115f\u1160\uffa0b", "a\\u2800\\u3164\\u115f\\u1160\\uffa0b"},
           {"a\u200b\u2060\ufeff\u180e\u00adb", "a\\u200b\\u2060\\ufeff\\u180e\\u00adb"},
           // Controls and separators.
           {std::string("rm -rf ~/box\0/junk", 18), "rm -rf ~/box\\u0000/junk"},
           {"a\tb\nc\rd\x1b\x7f\u0085\u009b", "a\\tb\\nc\\rd\\u001b\\u007f\\u0085\\u009b"},
           {"a\u2028b\u2029c\u202ed\u2067e", "a\\u2028b\\u2029c\\u202ed\\u2067e"},
           // Selectors, also after a character they would style.
           {"touch ~/ran.v\ufe00s", "touch ~/ran.v\\ufe00s"},
           {"back\U000e0100up.sh", "back\\U000e0100up.sh"},
           {"echo \u2764\ufe0f", "echo [\u2764]\\ufe0f"},
           {"\U0001f468\u200d\U0001f469", "[\U0001f468]\\u200d[\U0001f469]"},
           // Marks: on an ASCII letter or an escape escaped, on another script's letter shown.
           {"Cafe\u0301", "Cafe\\u0301"},
           {"r\u0336m", "r\\u0336m"},
           {"\u00a0\u0301", "\\u00a0\\u0301"},
           {"\u0301x", "\\u0301x"},
           {"notify-send 'Caf\u00e9'", "notify-send 'Caf[\u00e9]'"},
           {"echo \u0928\u093f\u0930", "echo [\u0928\u093f\u0930]"},
           // Letters that pass for ASCII ones, in an ASCII word or alone.
           {"\u0455udo rm", "\\u0455udo rm"},
           {"p\u0430yp\u0430l.com", "p\\u0430yp\\u0430l.com"},
           {"\uff53udo", "\\uff53udo"},
           {"file\uff11.txt", "file\\uff11.txt"},
           {"sleep \uff11\uff10", "sleep \\uff11\\uff10"},
           {"\u0440\u0455 aux", "\\u0440\\u0455 aux"},
           {"\u03bf", "\\u03bf"},
           {"\u0455\u0301udo", "\\u0455\\u0301udo"},
           // …but a word of another script reads as itself, its look-alikes too.
           {"echo \u041f\u0440\u0438\u0432\u0435\u0442", "echo [\u041f\u0440\u0438\u0432\u0435\u0442]"},
           {"\u0448\u0455", "[\u0448\u0455]"},
           {"echo \u05e9\u05dc\u05d5\u05dd", "echo [\u05e9\u05dc\u05d5\u05dd]"},
           {"\u05d0;1>2", "[\u05d0];1>2"},
           // Punctuation that passes for ASCII, anywhere.
           {"rm -rf \u2215tmp", "rm -rf \\u2215tmp"},
           {"a\uff1bb \u037e \u2013rf \u201cx\u201d \u2024", "a\\uff1bb \\u037e \\u2013rf \\u201cx\\u201d \\u2024"},
           // Nothing to show: unassigned, private, not UTF-8.
           {"a\u0378\ue000b", "a\\u0378\\ue000b"},
           {"Caf\xe9 \xff", "Caf\\xe9 \\xff"},
           {"\u4e2d\u6587 \U0001f44d", "[\u4e2d\u6587] [\U0001f44d]"},
       }) {
    EXPECT_EQ(shown(text), expected) << text;
  }
}

// Over every code point, between ASCII letters and alone: none that draws
// nothing, styles, controls or has no character yet shows as itself.
TEST(WhatRunsCharacters, NoCharacterThatDrawsNothingEverShowsAsItself) {
  FacesDrawing everything;
  std::vector<char32_t> shownUnseen;
  for (char32_t code = 0x80; code <= 0x10ffff; ++code) {
    if (code >= 0xd800 && code <= 0xdfff) continue;
    const auto point = static_cast<UChar32>(code);
    const auto type = u_charType(point);
    const bool drawsNothing = u_hasBinaryProperty(point, UCHAR_WHITE_SPACE) ||
                              u_hasBinaryProperty(point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || type == U_FORMAT_CHAR ||
                              type == U_CONTROL_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR ||
                              type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR || type == U_SPACE_SEPARATOR ||
                              u_hasBinaryProperty(point, UCHAR_VARIATION_SELECTOR);
    if (!drawsNothing) continue;
    std::string encoded;
    char bytes[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, point);
    encoded.assign(bytes, static_cast<std::size_t>(length));
    for (const auto& text : {"a" + encoded + "b", encoded}) {
      for (const auto& character : whatRunsCharacters(text, everything)) {
        if (character.code == code && character.shownAs != ShownAs::escaped) shownUnseen.push_back(code);
      }
    }
  }
  EXPECT_TRUE(shownUnseen.empty()) << shownUnseen.size() << " shown, the first U+" << std::hex
                                   << (shownUnseen.empty() ? 0 : static_cast<unsigned>(shownUnseen.front()));
}

TEST(WhatRunsCharacters, BlanksAreTheCharactersThatDrawNothingAndNoLookAlike) {
  FacesDrawing everything;
  for (const char32_t code : {U'\t', U'\n', U' ', U'\0', U'\u00a0', U'\u2000', U'\u3000', U'\u2800', U'\u3164',
                              U'\u200b', U'\ufe00', U'\u2028', U'\u0085', U'\ufffc'}) {
    std::string text;
    char bytes[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(code));
    text.assign(bytes, static_cast<std::size_t>(length));
    const auto characters = whatRunsCharacters(text, everything);
    ASSERT_EQ(characters.size(), 1u);
    EXPECT_TRUE(characters[0].blank) << static_cast<unsigned>(code);
  }
  for (const auto& character : whatRunsCharacters("\u0455udo \u0301 \u2215 \xe9 \u0378", everything))
    EXPECT_EQ(character.blank, character.code == ' ') << static_cast<unsigned>(character.code);
}

// A character shows as itself only where the faces draw it, and a mark
// only on a character shown so, drawn on it, with a few on it at most:
// more show as escapes, every one, so that the count reads whole. So does
// any cluster Unicode joins of more characters than a letter carries marks
// (conjoining jamo, voiced sound marks after a kana, the Lao vowel AM),
// however long.
TEST(WhatRunsCharacters, OnlyWhatTheFacesDrawAndAFewCharactersInOneClusterShowAsThemselves) {
  const std::string four = "\u0301\u0302\u0303\u0304";
  const std::string overlines = "\u0305\u0305\u0305\u0305\u0305";
  const auto repeated = [](const std::string& part, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) text += part;
    return text;
  };
  for (const auto& [text, undrawn, expected] :
       std::initializer_list<std::tuple<std::string, std::set<char32_t>, std::string>>{
           {"echo hello\u2e3c\u2e3c; touch", {U'\u2e3c'}, "echo hello\\u2e3c\\u2e3c; touch"},
           {"touch ~/a\u41a1b", {U'\u41a1'}, "touch ~/a\\u41a1b"},
           {"echo \u4e2d\u41a1\u6587", {U'\u41a1'}, "echo [\u4e2d]\\u41a1[\u6587]"},
           // A mark on a character not drawn, and one not drawn on its character.
           {"\u41a1\u0301", {U'\u41a1'}, "\\u41a1\\u0301"},
           {"\u00e9\u20d3\u0301", {U'\u20d3'}, "[\u00e9]\\u20d3\\u0301"},
           // A few marks on one character show; more are each escaped.
           {"\u0436" + four, {}, "[\u0436" + four + "]"},
           {"\u0436" + four + "\u0305", {}, "[\u0436]\\u0301\\u0302\\u0303\\u0304\\u0305"},
           {"\u4e2d" + overlines + "\u4e2d\u0305", {}, "[\u4e2d]\\u0305\\u0305\\u0305\\u0305\\u0305[\u4e2d\u0305]"},
           // Clusters of jamo, of voiced marks and of Lao vowels: a syllable's few show.
           {"\u1100\u1161\u11a8 \uac01\u11a8", {}, "[\u1100\u1161\u11a8] [\uac01\u11a8]"},
           {"\uff76" + repeated("\uff9e", 4), {}, "[\uff76" + repeated("\uff9e", 4) + "]"},
           {"~/j" + repeated("\u1100", 40) + "\u1102 ;x", {}, "~/j[\u1100]" + repeated("\\u1100", 39) + "\\u1102 ;x"},
           {"\uac01" + repeated("\u11a8", 6) + "\u1100\u1161",
            {},
            "[\uac01]" + repeated("\\u11a8", 6) + "[\u1100\u1161]"},
           {"\uff76" + repeated("\uff9e\uff9f", 20), {}, "[\uff76]" + repeated("\\uff9e\\uff9f", 20)},
           {"\u0e81" + repeated("\u0eb3", 30), {}, "[\u0e81]" + repeated("\\u0eb3", 30)},
           // Marks and voiced marks count together in one cluster.
           {"\uff76\uff9e\uff9e\u0301\u0301\u0301", {}, "[\uff76]\\uff9e\\uff9e\\u0301\\u0301\\u0301"},
       }) {
    EXPECT_EQ(shown(text, undrawn), expected) << text;
  }
}

}  // namespace
}  // namespace dovel::test
