#include <fcntl.h>
#include <sys/stat.h>

#include "CLITestFixture.hpp"

namespace dovel::test {
namespace {

class WatchTest : public CLITest {
 protected:
  // Saves the file with a modification time `seconds` past a fixed point, so
  // every save is strictly later than the last whatever the clock's grain
  // (and later than the write itself, which stamps the current time).
  void save(const std::string& contents, int seconds) {
    auto path = writeFile("clock.html", contents);
    timespec times[2] = {{4000000000 + seconds, 0}, {4000000000 + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

TEST_F(WatchTest, PublishesThenReloadsOnEverySaveAndSurvivesFailures) {
  save("<p>1</p>", 0);
  CLIProcess watch({"watch", "clock.html", "--icon=emoji:⏰", "--refresh=900"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("save the file to reload on the phone · Ctrl-C to stop\n")) << watch.errorText();
  ASSERT_EQ(hub.widgets.size(), 1u);
  auto id = hub.widgets[0].manifest.id;
  EXPECT_EQ(watch.errorText(), "watching clock.html → published \"clock\" (" + id +
                                   ")\nsave the file to reload on the phone · Ctrl-C to stop\n");
  EXPECT_EQ(hub.widgets[0].manifest.icon, (WidgetIcon{WidgetIcon::Kind::emoji, "⏰"}));

  save("<p>2</p>", 1);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  EXPECT_EQ(hub.widgets[0].html, "<p>2</p>");
  // A reload sends code only.
  EXPECT_EQ(hub.requests().back().body, R"({"id":")" + id + R"(","html":"<p>2</p>"})");

  save("\xff not text", 2);
  ASSERT_TRUE(watch.waitForError("! reload failed: HTML file 'clock.html' is not valid UTF-8 text\n"))
      << watch.errorText();

  hub.failUpdatesWith = 413;
  save("<p>huge</p>", 3);
  ASSERT_TRUE(watch.waitForError("! reload failed: too large (413) — the HTML or icon exceeds the size cap\n"))
      << watch.errorText();

  hub.failUpdatesWith = 0;
  save("<p>4</p>", 4);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  EXPECT_EQ(hub.widgets[0].html, "<p>4</p>");

  // A copy with an older time moved into place is not a change.
  auto updates = hub.requests().size();
  save("<p>old</p>", 1);
  save("<p>5</p>", 5);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  EXPECT_EQ(hub.requests().size(), updates + 1);
  EXPECT_TRUE(watch.running());
}

TEST_F(WatchTest, UpdatesTheOneWidgetOfThatNameIgnoringCase) {
  auto id = hub.addWidget("CLOCK");
  save("<p>1</p>", 0);
  CLIProcess watch({"watch", "clock.html", "--refresh", "700"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();
  EXPECT_EQ(watch.errorText(), "watching clock.html → updating existing \"clock\" (" + id +
                                   ")\nsave the file to reload on the phone · Ctrl-C to stop\n");
  EXPECT_EQ(hub.widgets[0].html, "<p>1</p>");
  EXPECT_EQ(hub.widgets[0].manifest.refreshMs, 700);
}

TEST_F(WatchTest, FailuresBeforeTheLoopEndTheRun) {
  hub.addWidget("Clock");
  hub.addWidget("clock");
  save("<p>1</p>", 0);
  EXPECT_RUN(
      CLIProcess({"watch", "clock.html"}, env, home.work()).finish(), 1, "",
      "dovel: multiple widgets named 'clock' — rename/delete a duplicate, or `dovel update <id>` a specific one\n");
  EXPECT_RUN(CLIProcess({"watch", "missing.html", "--name", "new"}, env, home.work()).finish(), 1, "",
             "dovel: cannot read HTML file 'missing.html': No such file or directory\n");
  EXPECT_RUN(CLIProcess({"watch", "clock.html", "--icon", "x"}, env, home.work()).finish(), 1, "",
             "dovel: icon must be kind:value (emoji:📊, sf:chart.bar.fill, png:/path.png)\n");
}

}  // namespace
}  // namespace dovel::test
