/*
 * Checks the script text that DovelTheme::applyJS builds and the tint tables in DovelPalette. The
 * script sets one CSS custom property per colour token on the document root, then color-scheme and
 * a data attribute naming the scheme. A tint index, when given, sets --dovel-bird from six tints,
 * wrapping any 64-bit index into range. The dark token list must hold eleven named colours, from
 * accent to violet, in the script's order.
 */
#include "DovelKit/Theme/DovelPalette.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

// With no tint index the light script sets no --dovel-bird property at all.
constexpr std::string_view kLightScript =
    "var r=document.documentElement;var s=r.style;"
    "s.setProperty('--dovel-accent','#C2143A');"
    "s.setProperty('--dovel-bg','#F0EEE6');"
    "s.setProperty('--dovel-ink','#1A1915');"
    "s.setProperty('--dovel-muted','#6B6862');"
    "s.setProperty('--dovel-grain','#CDC1AA');"
    "s.setProperty('--dovel-green','#2EA043');"
    "s.setProperty('--dovel-yellow','#DAAA3A');"
    "s.setProperty('--dovel-sunset','#E26A37');"
    "s.setProperty('--dovel-navy','#1E3A7A');"
    "s.setProperty('--dovel-crimson','#C2143A');"
    "s.setProperty('--dovel-violet','#6A2D94');"
    "s.setProperty('color-scheme','light');"
    "r.dataset.dovelScheme='light';";

// Tint 4 in the dark scheme gives --dovel-bird the same hex as the dark crimson and accent tokens.
constexpr std::string_view kDarkCrimsonScript =
    "var r=document.documentElement;var s=r.style;"
    "s.setProperty('--dovel-accent','#E0435C');"
    "s.setProperty('--dovel-bg','#241D15');"
    "s.setProperty('--dovel-ink','#ECE4D6');"
    "s.setProperty('--dovel-muted','#A79C8C');"
    "s.setProperty('--dovel-grain','#3A2D1F');"
    "s.setProperty('--dovel-green','#32783A');"
    "s.setProperty('--dovel-yellow','#EDC964');"
    "s.setProperty('--dovel-sunset','#F18A54');"
    "s.setProperty('--dovel-navy','#486CBA');"
    "s.setProperty('--dovel-crimson','#E0435C');"
    "s.setProperty('--dovel-violet','#9C5CD6');"
    "s.setProperty('--dovel-bird','#E0435C');"
    "s.setProperty('color-scheme','dark');"
    "r.dataset.dovelScheme='dark';";

TEST(DovelTheme, ScriptText) {
  EXPECT_EQ(DovelTheme::applyJS(false, std::nullopt), kLightScript);
  EXPECT_EQ(DovelTheme::applyJS(true, 4), kDarkCrimsonScript);
}

TEST(DovelTheme, TintIndexWrapsAround) {
  struct Case {
    std::int64_t index;
    // The index wraps modulo six into 0 to 5, negatives included: -7 gives 5 (violet), INT64_MIN
    // gives 4 (crimson, as 2^63 mod 6 is 2) and INT64_MAX gives 1 (yellow).
    std::string_view lightHex;
  } cases[] = {
      {0, "#2EA043"},  {5, "#6A2D94"},  {-1, "#6A2D94"},        {6, "#2EA043"},
      {10, "#C2143A"}, {-7, "#6A2D94"}, {INT64_MIN, "#C2143A"}, {INT64_MAX, "#DAAA3A"},
  };
  for (const auto& c : cases) {
    auto script = DovelTheme::applyJS(false, c.index);
    EXPECT_NE(script.find("s.setProperty('--dovel-bird','" + std::string(c.lightHex) + "');"), std::string::npos)
        << c.index;
  }
}

TEST(DovelTheme, DarkTokens) {
  auto tokens = DovelTheme::darkTokens();
  ASSERT_EQ(tokens.size(), 11u);
  EXPECT_EQ(tokens.front(), (DovelTheme::NamedHex{"--dovel-accent", "#E0435C"}));
  EXPECT_EQ(tokens.back(), (DovelTheme::NamedHex{"--dovel-violet", "#9C5CD6"}));
}

TEST(DovelPalette, TintsFollowTheTokens) {
  using namespace DovelPalette;
  EXPECT_EQ(birds[0], green);
  EXPECT_EQ(birds[4], accent);
  EXPECT_EQ(birdNames[defaultBirdIndex], "Crimson");
  // birdMenuOrder holds indexes into birdNames, so the menu's order differs from the tint order in
  // birds.
  std::vector<std::string_view> menu;
  for (auto index : birdMenuOrder) menu.push_back(birdNames[index]);
  EXPECT_EQ(menu, (std::vector<std::string_view>{"Crimson", "Sunset", "Yellow", "Green", "Navy", "Violet"}));
}

}  // namespace
}  // namespace dovel
