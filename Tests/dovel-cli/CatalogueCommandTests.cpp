#include "CLITestFixture.hpp"

namespace dovel::test {
namespace {

using CatalogueTest = CLITest;

TEST_F(CatalogueTest, ListMarksTheActiveWidget) {
  EXPECT_RUN(run({"list"}), 0, "", "(no widgets)\n");
  auto a = hub.addWidget("Alpha");
  auto b = hub.addWidget("Beta", 3);
  auto c = hub.addWidget("Gamma");
  hub.activeWidgetId = b;
  EXPECT_RUN(run({"list"}), 0, "   " + a + "  v1  Alpha\n * " + b + "  v3  Beta\n   " + c + "  v1  Gamma\n", "");
}

TEST_F(CatalogueTest, ListShowsTheLiveVersionWhenAnOlderOneWasSet) {
  auto reverted = hub.addWidget("Reg", 2);
  hub.widgets[0].manifest.liveVersion = 1;
  auto newest = hub.addWidget("New", 2);
  EXPECT_RUN(run({"list"}), 0, "   " + reverted + "  v1 (newest v2)  Reg\n   " + newest + "  v2  New\n", "");
}

TEST_F(CatalogueTest, ActiveAndDelete) {
  auto a = hub.addWidget("Alpha");
  auto b = hub.addWidget("Beta");
  EXPECT_RUN(run({"active", "BETA"}), 0, "", "now showing \"Beta\"\n");
  EXPECT_EQ(hub.activeWidgetId, b);
  EXPECT_RUN(run({"delete", a}), 0, "", "deleted \"Alpha\" (" + a + ")\n");
  ASSERT_EQ(hub.widgets.size(), 1u);

  hub.addWidget("beta");
  auto requests = hub.requests().size();
  EXPECT_RUN(run({"delete", "Beta"}), 1, "", "dovel: multiple widgets named 'Beta' — pass the id instead\n");
  EXPECT_RUN(run({"active", "nope"}), 1, "", "dovel: no widget matching 'nope' (try `dovel list`)\n");
  EXPECT_EQ(hub.requests().size(), requests + 2);  // only the two catalogue reads
  EXPECT_EQ(hub.widgets.size(), 2u);
}

TEST_F(CatalogueTest, Status) {
  EXPECT_RUN(run({"status"}), 0, "No iPhone paired.\n", "");
  hub.pairStatus = {.paired = true, .connected = false};
  EXPECT_RUN(run({"status"}), 0, "Paired: iPhone (not connected)\n", "");
  hub.pairStatus = {.paired = true, .connected = true, .deviceName = "Desk iPad", .deviceKind = "ipad"};
  EXPECT_RUN(run({"status"}), 0, "Paired: Desk iPad (connected)\n", "");
}

TEST_F(CatalogueTest, ControlCharactersOfStoredTextsArePrintedEscaped) {
  auto pwned = hub.addWidget("\x1b[2J\x1b[31mPWNED\x1b]0;title\x07");
  auto split = hub.addWidget("two\nrows\t\u009b1m\x7f");
  hub.widgets[1].versions = {{.version = 1, .updatedAt = 1700000000, .note = "fix\x1b[31m\r\nv9", .isCurrent = true}};
  hub.pairStatus = {.paired = true, .connected = true, .deviceName = "Desk\x1b]0;x\x07", .deviceKind = "ipad"};
  const std::string pwnedShown = "\\u001b[2J\\u001b[31mPWNED\\u001b]0;title\\u0007";
  EXPECT_RUN(run({"list"}), 0,
             "   " + pwned + "  v1  $'\\x1b[2J\\x1b[31mPWNED\\x1b]0;title\\x07'\n   " + split +
                 "  v1  $'two\\nrows\\t\\xc2\\x9b1m\\x7f'\n",
             "");
  EXPECT_RUN(run({"versions", split}), 0, "* v1  Nov 14, 2023, 10:13\u202fPM  fix\\u001b[31m\\r\\nv9\n", "");
  EXPECT_RUN(run({"status"}), 0, "Paired: Desk\\u001b]0;x\\u0007 (connected)\n", "");
  EXPECT_RUN(run({"active", pwned}), 0, "", "now showing \"" + pwnedShown + "\"\n");
  EXPECT_RUN(run({"delete", "nope\x1b[2J"}), 1, "", "dovel: no widget matching $'nope\\x1b[2J' (try `dovel list`)\n");
  // Bidirectional controls would show the id after a name reversed.
  auto reversing =
      hub.addWidget("txt.\u202eexe\u202c \u2066a\u2067b\u2068c\u2069 \u202a\u202b\u202d \u200e\u200f\u061c");
  EXPECT_RUN(run({"delete", reversing}), 0, "",
             "deleted \"txt.\\u202eexe\\u202c \\u2066a\\u2067b\\u2068c\\u2069 \\u202a\\u202b\\u202d "
             "\\u200e\\u200f\\u061c\" (" +
                 reversing + ")\n");
  // Letters beyond ASCII are not control characters, and a joiner that
  // joins shows; one that joins nothing, or a style selector with nothing
  // to style, would hide what tells two names apart. Past U+FFFF an escape
  // names one code point.
  hub.addWidget("Café ⏰ \u00a0x \u0644\u200d \U0001f468\u200d\U0001f469 No\u200dtes\u200c\ufe0f \u2028.\U00013430");
  EXPECT_TRUE(run({"list"}).out.ends_with(
      "  v1  $'Café ⏰ \u00a0x \u0644\u200d \U0001f468\u200d\U0001f469 "
      "No\\xe2\\x80\\x8dtes\\xe2\\x80\\x8c\\xef\\xb8\\x8f \\xe2\\x80\\xa8.\\xf0\\x93\\x90\\xb0'\n"))
      << run({"list"}).out;
}

TEST_F(CatalogueTest, WrongToken) {
  env["DOVEL_TOKEN"] = "stale";
  const std::string unauthorized = "dovel: unauthorized (401) — wrong/expired write token; is the Dovel app running?\n";
  for (auto arguments : std::vector<std::vector<std::string>>{{"list"}, {"status"}, {"delete", "x"}}) {
    EXPECT_RUN(run(arguments), 1, "", unauthorized);
  }
}

}  // namespace
}  // namespace dovel::test
