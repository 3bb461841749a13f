#include "dovel-cli/StarterTemplate.hpp"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/PlatformWords.hpp"

namespace dovel {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream stream(text);
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

TEST(StarterTemplate, PlacesTitleAndSlugOnTheirLines) {
  auto text = starterTemplate("Clock", "clock");
  auto lines = linesOf(text);
  ASSERT_EQ(lines.size(), 58u);
  EXPECT_TRUE(text.ends_with("</html>"));
  EXPECT_EQ(lines[0], "<!doctype html>");
  EXPECT_EQ(lines[5], "<title>Clock</title>");
  EXPECT_EQ(lines[16], "    background: var(--dovel-glow-base);");
  EXPECT_EQ(lines[35], "      <div class=\"value\" id=\"value\">—</div>");
  EXPECT_EQ(lines[36], "      <div class=\"label\">Clock</div>");
  EXPECT_EQ(lines[46], "        // `data` is whatever you push:  dovel data clock '{\"value\":42}'");
  EXPECT_EQ(lines[51], "        try { window.DOVEL.pulse({ source: 'clock' }); } catch (e) {}");
  EXPECT_EQ(lines[53], "      window.DOVEL.ready(); // optional hydration signal for the switcher");
  EXPECT_EQ(lines[57], "</html>");
}

TEST(StarterTemplate, CommentsKeepTheirShape) {
  auto lines = linesOf(starterTemplate("T", "t"));
  const std::vector<std::pair<int, int>> cssComments{{8, 9}, {19, 24}, {28, 29}};
  for (auto [first, last] : cssComments) {
    EXPECT_TRUE(lines[first - 1].starts_with("  /* ")) << first;
    for (int line = first + 1; line <= last; ++line) EXPECT_TRUE(lines[line - 1].starts_with("     ")) << line;
    EXPECT_TRUE(lines[last - 1].ends_with("*/")) << last;
  }
  EXPECT_TRUE(lines[40].starts_with("    // "));
  EXPECT_TRUE(lines[41].starts_with("    // "));
  EXPECT_TRUE(lines[49].starts_with("      // "));
}

TEST(StarterTemplate, InsertsTitleUnescaped) {
  auto lines = linesOf(starterTemplate("A & <B>", "a-b"));
  EXPECT_EQ(lines[5], "<title>A & <B></title>");
  EXPECT_EQ(lines[36], "      <div class=\"label\">A & <B></div>");
}

TEST(StarterTemplate, SpeaksOfThisComputer) {
  EXPECT_EQ(test::foreignPlatformWords(starterTemplate("T", "t")), std::vector<std::string>{});
}

}  // namespace
}  // namespace dovel
