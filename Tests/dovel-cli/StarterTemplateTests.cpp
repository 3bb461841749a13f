/*
 * Checks the text that starterTemplate builds from a widget's name and slug. Each test splits the
 * text into lines with linesOf and checks lines at fixed positions: the title, the label, the
 * shell hint in a script comment, and the indentation of multi-line comments. A name full of
 * markup must reach the page HTML-escaped, which the tests confirm by counting tags. The same name
 * must appear in the hint as one shell word. The last test checks that the text names no other
 * platform.
 */
#include "dovel-cli/StarterTemplate.hpp"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/PlatformWords.hpp"

namespace dovel {
namespace {

// std::getline drops each newline, and a final newline adds no empty line, so the last line of the
// text is the last element.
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
  // The indexes below start at 0, so lines[57] is the 58th and last line.
  ASSERT_EQ(lines.size(), 58u);
  EXPECT_TRUE(text.ends_with("</html>"));
  EXPECT_EQ(lines[0], "<!doctype html>");
  EXPECT_EQ(lines[5], "<title>Clock</title>");
  EXPECT_EQ(lines[16], "    background: var(--dovel-glow-base);");
  EXPECT_EQ(lines[35], "      <div class=\"value\" id=\"value\">—</div>");
  EXPECT_EQ(lines[36], "      <div class=\"label\">Clock</div>");
  EXPECT_EQ(lines[46], "        // `data` is whatever you push:  dovel data Clock '{\"value\":42}'");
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

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  // The next search starts one byte past the last match, so overlapping matches each count: "aa"
  // in "aaa" is found twice.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

TEST(StarterTemplate, EscapesTheNameForHTMLAndQuotesItForTheShell) {
  const std::string hostile = "Stats <b>x</b></title><script>alert('x')</script>";
  auto text = starterTemplate(hostile, "stats-b-x-b");
  auto lines = linesOf(text);
  const std::string shown = "Stats &lt;b&gt;x&lt;/b&gt;&lt;/title&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;";
  EXPECT_EQ(lines[5], "<title>" + shown + "</title>");
  EXPECT_EQ(lines[36], "      <div class=\"label\">" + shown + "</div>");
  // The template itself has one of each tag, so a count above one would mean the name added a tag.
  EXPECT_EQ(count(text, "</title>"), 1u);
  EXPECT_EQ(count(text, "<script>"), 1u);
  EXPECT_EQ(count(text, "</script>"), 1u);
  // The comment cannot carry what would end the script; it names the id instead.
  EXPECT_EQ(lines[46], "        // `data` is whatever you push:  dovel data <id> '{\"value\":42}'");
  // A name holding a line feed is printed in $'…' form, so the script comment stays on one line.
  EXPECT_NE(starterTemplate("two\nlines", "two-lines").find("push:  dovel data $'two\\nlines' '{"), std::string::npos);

  // The comment's command works as written for the name the hint publishes.
  const std::vector<std::pair<std::string, std::string>> names{{"My Clock", "'My Clock'"},
                                                               {"it's", "'it'\\''s'"},
                                                               {"$(rm -rf ~)", "'$(rm -rf ~)'"},
                                                               {"cpu-2.0", "cpu-2.0"},
                                                               {"--help", "-- --help"}};
  // The slug is fixed at "x", so only the name decides the quoted word. "--help" is preceded by
  // "--" so it reads as an argument, not an option.
  for (const auto& [name, quoted] : names) {
    EXPECT_EQ(linesOf(starterTemplate(name, "x"))[46],
              "        // `data` is whatever you push:  dovel data " + quoted + " '{\"value\":42}'");
  }
}

TEST(StarterTemplate, SpeaksOfThisComputer) {
  // An empty list means the text names no other platform.
  EXPECT_EQ(test::foreignPlatformWords(starterTemplate("T", "t")), std::vector<std::string>{});
}

}  // namespace
}  // namespace dovel
