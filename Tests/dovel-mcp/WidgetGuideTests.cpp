/*
 * Checks the text widgetGuide() returns: its fixed first and last lines, the token block placed
 * directly after the accent sentence, and that two calls give identical text. It also checks that
 * parameters are named as the tool schemas name them, and that test::foreignPlatformWords finds
 * nothing in it.
 */
#include "dovel-mcp/WidgetGuide.hpp"

#include <gtest/gtest.h>

#include "support/PlatformWords.hpp"

namespace dovel {
namespace {

TEST(WidgetGuide, TokenBlockSitsBetweenItsNeighbours) {
  auto guide = widgetGuide();
  // rfind with start position 0 can only match at the very beginning, so this is a starts-with
  // check.
  EXPECT_EQ(guide.rfind("# Authoring a Dovel widget\n", 0), 0u);
  EXPECT_TRUE(guide.ends_with("□ An `icon` passed to publish_widget (SF Symbol preferred)."));
  // The line before the block is the whole sentence.
  auto block = guide.find(
      "\nSet `--dovel-accent` on <body> to re-tint a whole widget at once.\n"
      "  --dovel-accent  →  #E0435C\n  --dovel-bg  →  ");
  EXPECT_NE(block, std::string::npos);
  EXPECT_NE(guide.find("  --dovel-ink  →  #ECE4D6\n"), std::string::npos);
  EXPECT_NE(guide.find("  --dovel-crimson  →  #E0435C\n"), std::string::npos);
  EXPECT_NE(guide.find("  --dovel-violet  →  #9C5CD6\n• `--dovel-bird`"), std::string::npos);
  EXPECT_EQ(guide, widgetGuide());
}

TEST(WidgetGuide, NamesToolParametersAsTheSchemasDo) {
  auto guide = widgetGuide();
  EXPECT_NE(guide.find("`push_data(id, <json>)`"), std::string::npos);
  EXPECT_NE(guide.find("`get_data_endpoint(id)`"), std::string::npos);
  // An opening parenthesis followed by widgetId would mean a call written with the other parameter
  // name.
  EXPECT_EQ(guide.find("(widgetId"), std::string::npos);
}

TEST(WidgetGuide, SpeaksOfThisComputer) {
  EXPECT_EQ(test::foreignPlatformWords(widgetGuide()), std::vector<std::string>{});
}

}  // namespace
}  // namespace dovel
