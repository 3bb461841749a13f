/*
 * Tests the publish, update, icon, versions and set-version commands against the fake hub of
 * CLITest. Each test seeds `hub` with widgets or the work folder with files, runs the tool with
 * `run`, then checks the exit status, standard output and standard error through EXPECT_RUN, and
 * what the hub holds afterwards. Refusals also inspect `hub.requests()`: an empty list or one
 * holding only "/admin/list" lookups proves that the tool judged the input before it sent any
 * change. Standard output carries only what a script captures, such as a new widget's id, and
 * people-facing notes go to standard error.
 */
#include <algorithm>

#include "CLITestFixture.hpp"
#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"

namespace dovel::test {
namespace {

using PublishTest = CLITest;

TEST_F(PublishTest, PublishesAFileUnderItsName) {
  writeFile("dir/clock.html", "<p>clock</p>");
  // "+500" shows that a leading plus is accepted, giving 500 ms. With no other widget on screen,
  // the new one is made active, and only its id reaches standard output.
  auto result = run({"publish", "dir/clock.html", "--refresh", "+500", "--icon", "emoji:⏰"});
  ASSERT_EQ(hub.widgets.size(), 1u);
  const auto& widget = hub.widgets[0];
  EXPECT_RUN(result, 0, widget.manifest.id + "\n", "published clock and made it active\n");
  EXPECT_EQ(widget.manifest.name, "clock");
  EXPECT_EQ(widget.html, "<p>clock</p>");
  EXPECT_EQ(widget.manifest.refreshMs, 500);
  EXPECT_EQ(widget.manifest.source, WidgetSource::cli);
  EXPECT_EQ(widget.manifest.icon, (WidgetIcon{WidgetIcon::Kind::emoji, "⏰"}));
  // When no actions are asked for, the publish request's body has no "actions" key at all, not
  // even an empty one.
  EXPECT_EQ(hub.requests().front().body.find("\"actions\""), std::string::npos);
}

TEST_F(PublishTest, SaysItMadeTheWidgetActiveOnlyWhenItDid) {
  auto shown = hub.addWidget("Shown");
  // Another widget is already on screen, so the publish must leave it there and say how to show
  // the new one.
  hub.activeWidgetId = shown;
  writeFile("w.html", "x");
  auto result = run({"publish", "w.html"});
  ASSERT_EQ(hub.widgets.size(), 2u);
  const auto& id = hub.widgets[1].manifest.id;
  EXPECT_RUN(result, 0, id + "\n",
             "published w — another widget stays on screen; `dovel active " + id + "` shows it\n");
  EXPECT_EQ(hub.activeWidgetId, shown);
}

TEST_F(PublishTest, NameAndRefreshOptions) {
  writeFile("a.b.html", "x");
  // Without --name, only the last extension is dropped: "a.b.html" names the widget "a.b".
  ASSERT_EQ(run({"publish", "a.b.html"}).status, 0);
  // The "--refresh=1" form takes its value after "=", and 1 ms is in range.
  ASSERT_EQ(run({"publish", "a.b.html", "--name", "Big Clock", "--refresh=1"}).status, 0);
  ASSERT_EQ(hub.widgets.size(), 2u);
  EXPECT_EQ(hub.widgets[0].manifest.name, "a.b");
  EXPECT_EQ(hub.widgets[1].manifest.name, "Big Clock");
  EXPECT_EQ(hub.widgets[1].manifest.refreshMs, 1);
}

TEST_F(PublishTest, PngIconTravelsAsBase64) {
  writeFile("w.html", "x");
  // The eight-byte PNG signature plus two bytes, one of them NUL, so the length is passed
  // explicitly to keep the bytes after the NUL.
  std::string png("\x89PNG\r\n\x1a\n\0\x01", 10);
  writeFile("icon.png", png);
  ASSERT_EQ(run({"publish", "w.html", "--icon=png:icon.png"}).status, 0);
  // The icon's value is the file's bytes in base64, not its path.
  EXPECT_EQ(hub.widgets[0].manifest.icon, (WidgetIcon{WidgetIcon::Kind::png, base64EncodedString(bytesOf(png))}));
}

TEST_F(PublishTest, FileAndIconFailures) {
  writeFile("w.html", "x");
  writeFile("bad.html", "\xff\xfe not text");
  writeFile("empty.html", "");
  writeFile("blank.html", " \n\t\n");
  // The stems " " and U+3000 are blank, so these file names give no widget name.
  writeFile(" .html", "x");
  writeFile("\u3000.html", "x");
  // The first case also has a bad icon, yet the missing file is reported: the HTML file is checked
  // before the icon. /dev/zero never ends, so the size caps (524288 bytes for HTML, 262144 for a
  // PNG) are what stop the read. Values that do not print as themselves appear as $'…' with their
  // bytes escaped.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"publish", "missing.html", "--icon", "nonsense"},
       "cannot read HTML file missing.html (No such file or directory)"},
      {{"publish", "bad.html"}, "HTML file bad.html is not valid UTF-8 text"},
      {{"publish", "/dev/zero"}, "HTML file /dev/zero is too large — the hub accepts at most 524288 bytes"},
      {{"publish", "w.html", "--icon", "png:/dev/zero"},
       "PNG /dev/zero is too large — the hub accepts at most 262144 bytes"},
      {{"publish", "."}, "cannot read HTML file . (Is a directory)"},
      {{"publish", "w.html/x.html"}, "cannot read HTML file w.html/x.html (Not a directory)"},
      {{"publish", "w.html", "--icon", "star"}, "icon must be kind:value (emoji:📊, sf:chart.bar.fill, png:/path.png)"},
      {{"publish", "w.html", "--icon", "SF:star"}, "unknown icon kind SF (use emoji / sf / png)"},
      {{"publish", "w.html", "--icon", "png:a:b.png"}, "cannot read PNG a:b.png (No such file or directory)"},
      {{"publish", "w.html", "--icon", "png:w.html"},
       "w.html is not a PNG image (it does not start with the PNG signature)"},
      {{"publish", "w.html", "--icon", "png:"}, "icon png: has nothing after the colon (png:/path/to.png)"},
      {{"publish", "w.html", "--icon", "emoji:"}, "icon emoji: has nothing after the colon (emoji:📊)"},
      {{"publish", "w.html", "--icon", "sf:"}, "icon sf: has nothing after the colon (sf:chart.bar.fill)"},
      {{"publish", "w.html", "--icon", "emoji: "}, "icon emoji: has nothing after the colon (emoji:📊)"},
      {{"publish", "w.html", "--icon", "emoji:\u200b"}, "icon emoji: has nothing after the colon (emoji:📊)"},
      {{"publish", "w.html", "--icon", "sf:\u3000"}, "icon sf: has nothing after the colon (sf:chart.bar.fill)"},
      {{"publish", "empty.html"}, "HTML file empty.html is empty — a widget needs its HTML"},
      {{"publish", "blank.html"}, "HTML file blank.html is empty — a widget needs its HTML"},
      {{"publish", "w.html", "--name="}, "--name takes a widget name that is not blank (got '')"},
      {{"publish", "w.html", "--name", " "}, "--name takes a widget name that is not blank (got ' ')"},
      {{"publish", "w.html", "--name", "\u3000\u00a0"},
       "--name takes a widget name that is not blank (got $'\\xe3\\x80\\x80\\xc2\\xa0')"},
      {{"publish", "w.html", "--name", "\u2800\u3164\u200b"},
       "--name takes a widget name that is not blank (got $'\\xe2\\xa0\\x80\\xe3\\x85\\xa4\\xe2\\x80\\x8b')"},
      {{"publish", "\u3000.html"}, "$'\\xe3\\x80\\x80.html' gives the widget no name — add --name NAME"},
      {{"publish", " .html"}, "' .html' gives the widget no name — add --name NAME"},
  };
  // Every case must exit with 1, print nothing on standard output and give one "dovel: " line.
  for (const auto& [arguments, message] : cases) EXPECT_RUN(run(arguments), 1, "", "dovel: " + message + "\n");
  // No request at all: each of these is refused before the hub is contacted.
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(PublishTest, HTMLThatEscapingMakesTooLargeIsRefusedBeforeItIsSent) {
  auto id = hub.addWidget("Quotes");
  // Within the cap for a file, but every quote doubles once escaped.
  writeFile("quotes.html", std::string(HubLimits::maxHTMLBytes, '"'));
  const std::string tooLarge =
      "escaping made the request too large: the HTML of quotes.html takes 1048615 bytes in the request once its "
      "quotes, backslashes and control characters are escaped, and the hub accepts at most 1048576\n";
  auto published = run({"publish", "quotes.html", "--name", "Big"});
  EXPECT_RUN(published, 1, "", "dovel: " + tooLarge);
  auto updated = run({"update", "Quotes", "quotes.html"});
  EXPECT_EQ(updated.status, 1);
  EXPECT_TRUE(updated.err.starts_with("dovel: escaping made the request too large: ")) << updated.err;
  // Only lookups reached the hub; neither the publish nor the update was sent.
  for (const auto& request : hub.requests()) EXPECT_EQ(request.target, "/admin/list");
  EXPECT_EQ(hub.widgets.size(), 1u);
  // The existing widget keeps version 1 because the refused update changed nothing.
  EXPECT_EQ(hub.find(id)->manifest.version, 1);

  // Just under the body cap once escaped, it goes.
  writeFile("quotes.html", std::string(HubLimits::maxHTMLBytes / 2, '"'));
  EXPECT_EQ(run({"publish", "quotes.html", "--name", "Half"}).status, 0);
}

TEST_F(PublishTest, AnIconThatCannotBeShownIsRefusedBeforeItIsSent) {
  hub.addWidget("Clock");
  writeFile("text.png", "not a picture");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"png:text.png", "text.png is not a PNG image (it does not start with the PNG signature)"},
      {"png:", "icon png: has nothing after the colon (png:/path/to.png)"},
      {"emoji:", "icon emoji: has nothing after the colon (emoji:📊)"},
      {"sf:", "icon sf: has nothing after the colon (sf:chart.bar.fill)"},
      {"symbol:", "icon symbol: has nothing after the colon (sf:chart.bar.fill)"},
  };
  // "symbol:" gets the same hint as "sf:", the kind it reads as.
  for (const auto& [spec, message] : cases) EXPECT_RUN(run({"icon", "Clock", spec}), 1, "", "dovel: " + message + "\n");
  for (const auto& request : hub.requests()) EXPECT_EQ(request.target, "/admin/list");
  // The widget still has no icon after every refusal.
  EXPECT_FALSE(hub.widgets[0].manifest.icon);
}

TEST_F(PublishTest, TenthWidgetIsRefusedByTheHub) {
  // Nine existing widgets, so the fake hub answers 409, and the tool explains that status as the
  // cap.
  for (int i = 0; i < 9; ++i) hub.addWidget("w" + std::to_string(i));
  writeFile("w.html", "x");
  EXPECT_RUN(run({"publish", "w.html"}), 1, "", "dovel: rejected (409) — likely the 9-widget cap; delete one first\n");
}

TEST_F(PublishTest, UpdateResolvesTheWidgetFirst) {
  auto id = hub.addWidget("Clock", 4);
  writeFile("clock.html", "<p>new</p>");
  // "cLoCk" finds "Clock" regardless of case. The new version is the stored 4 plus 1.
  EXPECT_RUN(run({"update", "cLoCk", "clock.html", "--note=fix", "--refresh=250"}), 0, "",
             "updated Clock (" + id + ") → v5\n");
  EXPECT_EQ(hub.widgets[0].html, "<p>new</p>");
  EXPECT_EQ(hub.widgets[0].versions.back().note, "fix");
  EXPECT_EQ(hub.widgets[0].manifest.refreshMs, 250);

  // The widget is looked up before the file, the icon or the version.
  const std::string noWidget = "dovel: no widget matching nope (try `dovel list`)\n";
  // Each of these has a second fault (a missing file, a bad spec, a non-number), but the unknown
  // widget is the one reported, because lookup comes first.
  EXPECT_RUN(run({"update", "nope", "missing.html"}), 1, "", noWidget);
  EXPECT_RUN(run({"icon", "nope", "bad-spec"}), 1, "", noWidget);
  EXPECT_RUN(run({"versions", "nope"}), 1, "", noWidget);
  EXPECT_RUN(run({"set-version", "nope", "x"}), 1, "", noWidget);

  // The note also takes its value from the next argument, as the usage text shows it.
  EXPECT_RUN(run({"update", "Clock", "--note", "second fix", "clock.html"}), 0, "",
             "updated Clock (" + id + ") → v6\n");
  EXPECT_EQ(hub.widgets[0].versions.back().note, "second fix");
}

// Others may update the widget between its lookup and this update: the
// version named is the one the hub made, never the looked-up one plus 1.
TEST_F(PublishTest, UpdateNamesTheVersionTheHubMade) {
  auto id = hub.addWidget("Clock", 4);
  writeFile("clock.html", "<p>new</p>");
  // The hub bumps the version twice on its own before the tool's update lands: 4, then 5 and 6 by
  // others, then 7 for this update.
  hub.updatesByOthers = 2;
  EXPECT_RUN(run({"update", "Clock", "clock.html"}), 0, "", "updated Clock (" + id + ") → v7\n");
  EXPECT_EQ(hub.widgets[0].manifest.version, 7);
}

// A word that is one widget's id and another's name (kept from before the
// hub refused such names) reaches neither; each is reached by what names it
// alone, and the advice names only words that reach: here "Clock" reads as
// "clock", another's name, and the first's id is the twin's name, so no word
// reaches the first until the twin is gone.
TEST_F(PublishTest, AnIdThatIsAnotherWidgetsNameAndDuplicateNamesAreAmbiguous) {
  auto first = hub.addWidget("Clock");
  // This widget's name is the first widget's id, so that id names two widgets.
  auto twin = hub.addWidget(first);  // a widget whose name is the other's id
  auto other = hub.addWidget("clock");
  writeFile("w.html", "x");
  const std::string noWord = "no word reaches " + first + " (Clock) while " + twin + " (" + first +
                             ") holds its id as a name: delete that widget first (`dovel delete " + twin + "`), then " +
                             first + " reaches it; ";
  const std::string keep = "; to keep a widget you delete, publish it again under another name first\n";
  // Neither widget is changed, and the advice lists only words that reach a widget.
  EXPECT_RUN(run({"update", first, "w.html"}), 1, "",
             "dovel: " + first + " is the id of " + first + " (Clock) and the name of " + twin + " (" + first +
                 ") — nothing was done; " + noWord + "pass " + twin + " for " + twin + " (" + first + ")" + keep);
  EXPECT_EQ(hub.widgets[0].manifest.version, 1);
  EXPECT_EQ(hub.widgets[1].manifest.version, 1);
  // The twin's own id reaches it alone; the message gives the name first, then the id.
  EXPECT_RUN(run({"update", twin, "w.html"}), 0, "", "updated " + first + " (" + twin + ") → v2\n");
  // "CLOCK" matches both "Clock" and "clock", so the name is ambiguous too.
  EXPECT_RUN(run({"update", "CLOCK", "w.html"}), 1, "",
             "dovel: multiple widgets named CLOCK — " + noWord + "pass " + other + " for " + other + " (clock)" + keep);
  // With the twin gone, its id reaches the first, and the advice on the
  // name is the plain one.
  EXPECT_RUN(run({"delete", twin}), 0, "", "deleted " + first + " (" + twin + ")\n");
  // With the twin deleted, the first widget's id names only it, and its version goes from 1 to 2.
  EXPECT_RUN(run({"update", first, "w.html"}), 0, "", "updated Clock (" + first + ") → v2\n");
  EXPECT_RUN(
      run({"update", "CLOCK", "w.html"}), 1, "",
      "dovel: multiple widgets named CLOCK — pass the id instead: " + first + " (Clock), " + other + " (clock)\n");
}

TEST_F(PublishTest, IconVersionsAndSetVersion) {
  auto id = hub.addWidget("Clock", 2);
  auto& widget = hub.widgets[0];
  // v2 is current and records that it came from built-in v3, which shows as a tag in the listing.
  widget.versions = {
      {.version = 1, .updatedAt = 1700000000, .note = "", .isCurrent = false},
      {.version = 2, .updatedAt = 1700003600, .note = "fix", .isCurrent = true, .builtInVersion = 3},
  };
  EXPECT_RUN(run({"icon", "Clock", "sf:clock"}), 0, "", "Set icon for Clock\n");
  EXPECT_EQ(hub.widgets[0].manifest.icon, (WidgetIcon{WidgetIcon::Kind::sfSymbol, "clock"}));

  // The locale's medium date and short time (ICU puts a narrow blank before PM).
  EXPECT_RUN(run({"versions", "Clock"}), 0,
             "  v1  Nov 14, 2023, 10:13\u202fPM\n"
             "* v2  Nov 14, 2023, 11:13\u202fPM  [built-in v3]  fix\n",
             "");
  // A leading plus is accepted here too: "+1" selects v1, and the other versions stay in the
  // history.
  EXPECT_RUN(run({"set-version", "Clock", "+1"}), 0, "", "Set Clock to v1 (selected as live — history unchanged).\n");
  EXPECT_TRUE(hub.widgets[0].versions[0].isCurrent);
  // A decimal point makes the value not an integer, even though the value is whole.
  EXPECT_RUN(run({"set-version", "Clock", "3.0"}), 1, "", "dovel: version must be an integer (got 3.0)\n");
  // A number past what any version reaches is a number all the same.
  EXPECT_RUN(run({"set-version", "clock", "99999999999999999999"}), 1, "",
             "dovel: version 99999999999999999999 is too large — `dovel versions clock` lists the versions the hub "
             "keeps\n");
  EXPECT_RUN(run({"set-version", "Clock", "-99999999999999999999"}), 1, "",
             "dovel: version -99999999999999999999 is too small — `dovel versions Clock` lists the versions the hub "
             "keeps\n");
  // The value is a valid number, so the tool sends it; the hub's 404 is then explained as a
  // missing version.
  EXPECT_RUN(run({"set-version", "Clock", "9"}), 1, "",
             "dovel: not found (404) — the widget has no such version; list its versions first\n");

  hub.widgets[0].versions.clear();
  // Looked up by id; an empty history prints its note on standard error and nothing on standard
  // output.
  EXPECT_RUN(run({"versions", id}), 0, "", "(no versions)\n");
}

// A history that no longer starts at v1 says why the older versions are gone.
TEST_F(PublishTest, VersionsSayWhenOlderOnesAreGone) {
  hub.addWidget("Clock", 23);
  // Versions 4 through 23 make twenty entries, the most the hub keeps.
  for (std::int64_t version = 23; version >= 4; --version) {
    hub.widgets[0].versions.push_back({.version = version, .updatedAt = 1700000000, .isCurrent = version == 23});
  }
  auto listed = run({"versions", "Clock"});
  EXPECT_EQ(listed.status, 0);
  // One output line per kept version: 23 − 4 + 1 = 20.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 20);
  // The oldest kept version is v4, not v1, so a note on standard error says that earlier versions
  // were dropped.
  EXPECT_EQ(listed.err, "versions before v4 are gone: the hub keeps a widget's newest 20\n");
}

}  // namespace
}  // namespace dovel::test
