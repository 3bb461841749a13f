#include "CLITestFixture.hpp"
#include "dovel-cli/ShellWord.hpp"
#include "support/BuiltLocales.hpp"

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
  EXPECT_RUN(run({"active", "BETA"}), 0, "", "now showing Beta\n");
  EXPECT_EQ(hub.activeWidgetId, b);
  EXPECT_RUN(run({"delete", a}), 0, "", "deleted Alpha (" + a + ")\n");
  ASSERT_EQ(hub.widgets.size(), 1u);

  // Each id comes with its name: which one is meant is told at a glance.
  auto twin = hub.addWidget("beta ");
  auto requests = hub.requests().size();
  EXPECT_RUN(run({"delete", "Beta"}), 1, "",
             "dovel: multiple widgets named Beta — pass the id instead: " + b + " (Beta), " + twin + " ('beta ')\n");
  EXPECT_RUN(run({"active", "nope"}), 1, "", "dovel: no widget matching nope (try `dovel list`)\n");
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
  const std::string pwnedShown = "$'\\x1b[2J\\x1b[31mPWNED\\x1b]0;title\\x07'";
  EXPECT_RUN(run({"list"}), 0,
             "   " + pwned + "  v1  " + pwnedShown + "\n   " + split + "  v1  $'two\\nrows\\t\\xc2\\x9b1m\\x7f'\n", "");
  EXPECT_RUN(run({"versions", split}), 0, "* v1  Nov 14, 2023, 10:13\u202fPM  fix\\u001b[31m\\r\\nv9\n", "");
  EXPECT_RUN(run({"status"}), 0, "Paired: Desk\\u001b]0;x\\u0007 (connected)\n", "");
  EXPECT_RUN(run({"active", pwned}), 0, "", "now showing " + pwnedShown + "\n");
  EXPECT_RUN(run({"delete", "nope\x1b[2J"}), 1, "", "dovel: no widget matching $'nope\\x1b[2J' (try `dovel list`)\n");
  // Bidirectional controls would show the id after a name reversed.
  auto reversing =
      hub.addWidget("txt.\u202eexe\u202c \u2066a\u2067b\u2068c\u2069 \u202a\u202b\u202d \u200e\u200f\u061c");
  EXPECT_RUN(run({"delete", reversing}), 0, "",
             "deleted $'txt.\\xe2\\x80\\xaeexe\\xe2\\x80\\xac \\xe2\\x81\\xa6a\\xe2\\x81\\xa7b\\xe2\\x81\\xa8c"
             "\\xe2\\x81\\xa9 \\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xad \\xe2\\x80\\x8e\\xe2\\x80\\x8f"
             "\\xd8\\x9c' (" +
                 reversing + ")\n");
  // Letters beyond ASCII are not control characters, and a joiner that
  // joins shows; one that joins nothing, or a style selector with nothing
  // to style, would hide what tells two names apart. Past U+FFFF an escape
  // names one code point.
  hub.addWidget("Café ⏰ \u00a0x \u0644\u200d \U0001f468\u200d\U0001f469 No\u200dtes\u200c\ufe0f \u2028.\U00013430");
  EXPECT_TRUE(run({"list"}).out.ends_with(
      "  v1  $'Café ⏰ \\xc2\\xa0x \u0644\u200d \U0001f468\u200d\U0001f469 "
      "No\\xe2\\x80\\x8dtes\\xe2\\x80\\x8c\\xef\\xb8\\x8f \\xe2\\x80\\xa8.\\xf0\\x93\\x90\\xb0'\n"))
      << run({"list"}).out;
}

// Names that once printed alike, or whose printed form a paste read as
// another widget's name or as a command.
const std::vector<std::string>& twinNames() {
  static const std::vector<std::string> names{
      "C:\\temp", "C:\temp", "Z$(echo PWN)",     "x\u200b…'; echo INJECTED; #", "Log", std::string("Log\0 old", 8),
      "--help",   "Café",    "Café\u00a0au lait"};
  return names;
}

// The name each listed line shows, by widget id.
std::map<std::string, std::string> listedForms(const std::string& listing) {
  std::map<std::string, std::string> forms;
  std::size_t start = 0;
  for (auto end = listing.find('\n'); end != std::string::npos; start = end + 1, end = listing.find('\n', start)) {
    const auto line = listing.substr(start + 3, end - start - 3);
    forms[line.substr(0, line.find(' '))] = line.substr(line.find("  v1  ") + 6);
  }
  return forms;
}

// In each locale, every listed name read by bash is the name, and pasted
// after a command it reaches that widget alone, which the message names by
// the same form.
TEST_F(CatalogueTest, EveryListedNamePastesBackToItsOwnWidgetInEveryLocale) {
  const auto& built = test::builtLocales();
  if (!built.why.empty()) GTEST_SKIP() << built.why;
  std::vector<std::string> ids;
  for (const auto& name : twinNames()) ids.push_back(hub.addWidget(name));
  auto shellEnv = env;
  shellEnv["D"] = (test::buildBin() / "dovel-cli").string();
  shellEnv["LOCPATH"] = built.folder.string();
  for (std::string locale : {"C", "C.UTF-8", test::BuiltLocales::enUS, test::BuiltLocales::big5}) {
    SCOPED_TRACE(locale);
    shellEnv["LC_ALL"] = locale;
    env["LC_ALL"] = locale;
    env["LOCPATH"] = built.folder.string();
    auto listing = run({"list"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    auto forms = listedForms(listing.out);
    ASSERT_EQ(forms.size(), ids.size()) << listing.out;
    for (std::size_t index = 0; index < ids.size(); ++index) {
      const auto& form = forms[ids[index]];
      SCOPED_TRACE(form);
      if (locale == "C" || locale == test::BuiltLocales::big5) {
        EXPECT_TRUE(std::all_of(form.begin(), form.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));
      }
      auto read = test::CLIProcess({"-c", "printf '%s' " + form}, shellEnv, home.work(), false, "/bin/bash").finish();
      EXPECT_EQ(wordAsName(read.out), twinNames()[index]);
      auto pasted =
          test::CLIProcess({"-c", "\"$D\" active -- " + form}, shellEnv, home.work(), false, "/bin/bash").finish();
      EXPECT_RUN(pasted, 0, "", "now showing " + form + "\n");
      EXPECT_EQ(hub.activeWidgetId, ids[index]);
    }
  }
}

// Every message names a widget as the listing does, so what it shows pastes
// back to that widget.
TEST_F(CatalogueTest, MessagesNameWidgetsAsTheListingDoes) {
  writeFile("w.html", "<p>w</p>");
  int record = 0;
  for (const auto& name : twinNames()) {
    const auto id = hub.addWidget(name);
    auto form = listedForms(run({"list"}).out)[id];
    SCOPED_TRACE(form);
    const std::vector<std::pair<std::vector<std::string>, std::string>> commands{
        {{"active", id}, "now showing " + form + "\n"},
        {{"data", id, "1"}, "pushed data to " + form + "\n"},
        {{"update", id, "w.html"}, "updated " + form + " (" + id + ") → v2\n"},
        {{"icon", id, "emoji:⏰"}, "Set icon for " + form + ".\n"},
        {{"set-version", id, "2"}, "Set " + form + " to v2 (selected as live — history unchanged).\n"},
        {{"db", "put", id, "temps", "1"}, "stored record " + std::to_string(++record) + " in " + form + "/temps\n"},
        {{"db", "delete", id, "temps"}, "deleted 1 record from " + form + "/temps\n"},
        {{"delete", id}, "deleted " + form + " (" + id + ")\n"},
    };
    for (const auto& [arguments, message] : commands) EXPECT_RUN(run(arguments), 0, "", message);
  }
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
