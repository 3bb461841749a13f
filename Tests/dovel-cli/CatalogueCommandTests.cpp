#include "CLITestFixture.hpp"
#include "PastingShells.hpp"
#include "dovel-cli/ShellWord.hpp"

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
// another widget's name or as a command, each beside its twin: what the
// paste was read as.
const std::vector<std::string>& twinNames() {
  static const std::vector<std::string> names{
      // A backslash typed, and the character its escape stands for.
      "C:\\temp", "C:\temp", "Zw\\u200bsp", "Zw\u200bsp", "two\nrows", "two\\nrows", "a\rb", "a\\rb",
      // What a shell reads, beside what it would make of it.
      "it's", "say \"hi\"", "$HOME", "Z$(echo PWN)", "ZPWN", "`echo x`", "x", "Hi!!", "!!", "~", "~/x", "*", "w.html",
      "a #b", "a", "=ls", "/usr/bin/ls", "=cat", "/usr/bin/cat",
      // Words that read as options, a blank at the end, forms of one letter,
      // right to left, a letter whose Shift_JIS trail byte is a backslash, an
      // id's shape, a NUL, and a quote that a Big5 terminal would end early.
      "-h", "--help", "Log ", "Caf\u00e9", "Caf\u00e9\u00a0au lait", "txt.\u202eexe", "\u30bd\u8868",
      "0b6c3f1e-8a2d-4c5e-9f7a-1d2e3f4a5b6c", std::string("Log\0 old", 8), "x\u200b…'; echo INJECTED; #"};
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

// In each locale and shell every listed name reads back as the name, and in
// each locale a delete pasted into an interactive shell (which reads "!" as
// well as all a script reads) reaches that widget alone; the message names it
// by the same form. A name that reads as its twin (NFD beside NFC) is
// listed on a hub of its own.
TEST_F(CatalogueTest, EveryListedNamePastesBackToItsOwnWidgetInEveryLocaleAndShell) {
  if (auto why = test::whyNoPastingShells(); !why.empty()) GTEST_SKIP() << why;
  writeFile("w.html", "<p>w</p>");
  const std::vector<std::vector<std::string>> hubs{twinNames(), {"Log", "Cafe\u0301"}};
  for (const auto& names : hubs) {
    for (std::string locale : {"C", "C.UTF-8", test::BuiltLocales::big5}) {
      for (const auto& shell : test::pastingShells()) {
        SCOPED_TRACE(shell.label() + " in " + locale);
        hub.widgets.clear();
        std::vector<std::string> ids;
        for (const auto& name : names) ids.push_back(hub.addWidget(name));
        env["LC_ALL"] = locale;
        env["LOCPATH"] = test::builtLocales().folder.string();
        auto listing = run({"list"});
        ASSERT_EQ(listing.status, 0) << listing.err;
        auto forms = listedForms(listing.out);
        ASSERT_EQ(forms.size(), ids.size()) << listing.out;
        std::vector<std::string> lines;
        for (const auto& id : ids) {
          const auto& form = forms[id];
          if (locale == "C" || locale == test::BuiltLocales::big5) {
            EXPECT_TRUE(std::all_of(form.begin(), form.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) << form;
          }
          lines.push_back("printf '%s\\0' " + form);
          if (shell.interactive) lines.push_back("\"$D\" delete -- " + form);
        }
        const auto requests = hub.requests().size();
        auto shellEnv = env;
        shellEnv["D"] = (test::buildBin() / "dovel-cli").string();
        auto pasted = test::runPasted(shell, lines, locale, shellEnv, home.work());
        std::vector<std::string> read, deleted;
        for (const auto& word : test::nulEnded(pasted.out)) read.push_back(wordAsName(word));
        EXPECT_EQ(read, names);
        if (!shell.interactive) continue;
        for (auto index = requests; index < hub.requests().size(); ++index) {
          if (hub.requests()[index].target == "/admin/delete") {
            deleted.push_back(decodeJSON<WidgetIDArgs>(hub.requests()[index].body)->id);
          }
        }
        EXPECT_EQ(deleted, ids);
        for (std::size_t index = 0; index < ids.size(); ++index) {
          const auto message = "deleted " + forms[ids[index]] + " (" + ids[index] + ")\n";
          EXPECT_NE(pasted.err.find(message), std::string::npos) << message;
        }
      }
    }
  }
}

// Every message names a widget as the listing does, with nothing but a space
// or a parenthesis beside it, so that a double-click takes the name whole and
// what it shows pastes back to that widget.
TEST_F(CatalogueTest, MessagesNameWidgetsAsTheListingDoes) {
  writeFile("w.html", "<p>w</p>");
  int record = 0;
  for (const std::string name : {"Clock", "=cat", "it's", "two\nrows", "Log\u200b", "--help", "Caf\u00e9"}) {
    const auto id = hub.addWidget(name);
    auto form = listedForms(run({"list"}).out)[id];
    SCOPED_TRACE(form);
    struct Said {
      std::vector<std::string> arguments;
      std::string before, after;  // the message around the name
    };
    const std::vector<Said> commands{
        {{"active", id}, "now showing ", "\n"},
        {{"data", id, "1"}, "pushed data to ", "\n"},
        {{"update", id, "w.html"}, "updated ", " (" + id + ") → v2\n"},
        {{"icon", id, "emoji:⏰"}, "Set icon for ", "\n"},
        {{"set-version", id, "2"}, "Set ", " to v2 (selected as live — history unchanged).\n"},
        {{"db", "put", id, "temps", "1"},
         "stored record " + std::to_string(++record) + " in collection temps of ",
         "\n"},
        {{"db", "delete", id, "temps"}, "deleted 1 record from collection temps of ", "\n"},
        {{"delete", id}, "deleted ", " (" + id + ")\n"},
    };
    for (const auto& [arguments, before, after] : commands) {
      EXPECT_RUN(run(arguments), 0, "", before + form + after);
      EXPECT_TRUE(before.ends_with(' ') || before.ends_with('(')) << before;
      EXPECT_TRUE(after.starts_with(' ') || after.starts_with(')') || after.starts_with('\n')) << after;
    }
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
