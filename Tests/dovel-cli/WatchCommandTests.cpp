#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

#include "CLITestFixture.hpp"
#include "DovelKit/Text/TextEquality.hpp"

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
  EXPECT_EQ(watch.errorText(), "watching clock.html → published clock (" + id +
                                   ")\nsave the file to reload on the phone · Ctrl-C to stop\n");
  EXPECT_EQ(hub.widgets[0].manifest.icon, (WidgetIcon{WidgetIcon::Kind::emoji, "⏰"}));

  save("<p>2</p>", 1);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  EXPECT_EQ(hub.widgets[0].html, "<p>2</p>");
  // A reload sends code only.
  EXPECT_EQ(hub.requests().back().body, R"({"id":")" + id + R"(","html":"<p>2</p>"})");

  save("\xff not text", 2);
  ASSERT_TRUE(watch.waitForError("! reload failed: HTML file clock.html is not valid UTF-8 text\n"))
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

TEST_F(WatchTest, FollowsASymbolicLinkToItsTarget) {
  std::filesystem::create_directories(home.work() / "site");
  std::filesystem::create_symlink("site/page.html", home.work() / "clock.html");
  save("<p>1</p>", 0);  // written through the link
  CLIProcess watch({"watch", "clock.html"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();
  ASSERT_EQ(hub.widgets.size(), 1u);
  EXPECT_EQ(hub.widgets[0].manifest.name, "clock");

  save("<p>2</p>", 1);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  EXPECT_EQ(hub.widgets[0].html, "<p>2</p>");

  // The target replaced by a rename in its own folder, as many editors save.
  auto fresh = writeFile("site/page.html.new", "<p>3</p>");
  timespec times[2] = {{4000000002, 0}, {4000000002, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
  std::filesystem::rename(home.work() / "site/page.html.new", home.work() / "site/page.html");
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  EXPECT_EQ(hub.widgets[0].html, "<p>3</p>");
}

// Processor time the process has used so far, in clock ticks.
long processorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  // After the name: state is field 3, utime field 14 and stime field 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stol(field);
    if (index == 15) system = std::stol(field);
  }
  return user + system;
}

long threadTicks() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return (now.tv_sec * 1000000000L + now.tv_nsec) / (1000000000L / ::sysconf(_SC_CLK_TCK));
}

TEST_F(WatchTest, WritesToOtherFilesInTheFolderCostItNextToNothing) {
  save("<p>1</p>", 0);
  CLIProcess watch({"watch", "clock.html"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();

  auto watchBefore = processorTicks(watch.pid());
  auto writerBefore = threadTicks();
  int log = ::open((home.work() / "build.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(log, 0);
  for (int i = 0; i < 300000; ++i) ASSERT_EQ(::write(log, "x", 1), 1);
  ::close(log);
  auto writer = threadTicks() - writerBefore;
  auto watcher = processorTicks(watch.pid()) - watchBefore;
  // Reacting to each write would cost about as much as the writes themselves.
  EXPECT_LE(watcher * 4, writer + 4) << "watch used " << watcher << " ticks while the writer used " << writer;

  save("<p>2</p>", 1);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  EXPECT_EQ(hub.widgets[0].html, "<p>2</p>");
}

TEST_F(WatchTest, UpdatesTheOneWidgetOfThatNameIgnoringCase) {
  auto id = hub.addWidget("CLOCK");
  save("<p>1</p>", 0);
  CLIProcess watch({"watch", "clock.html", "--refresh", "700"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();
  EXPECT_EQ(watch.errorText(), "watching clock.html → updating existing clock (" + id +
                                   ")\nsave the file to reload on the phone · Ctrl-C to stop\n");
  EXPECT_EQ(hub.widgets[0].html, "<p>1</p>");
  EXPECT_EQ(hub.widgets[0].manifest.refreshMs, 700);
}

TEST_F(WatchTest, StopsAndSaysHowToPublishAgainOnceTheWidgetIsDeleted) {
  save("<p>1</p>", 0);
  CLIProcess watch({"watch", "clock.html", "--name", "My Clock"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();
  auto id = hub.widgets.at(0).manifest.id;
  ASSERT_EQ(run({"delete", id}).status, 0);

  save("<p>2</p>", 1);
  auto result = watch.finish();
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with("dovel: 'My Clock' (" + id +
                                   ") was deleted on the hub, so the watch stops — `dovel watch clock.html --name "
                                   "'My Clock'` publishes it again\n"))
      << result.err;
  EXPECT_TRUE(hub.widgets.empty());
}

// A widget watched by its id is found as any command finds it; once it is
// deleted, the way to publish it again names it by its name, since no
// widget may take a name shaped as an id.
TEST_F(WatchTest, AWidgetWatchedByItsIdIsPublishedAgainUnderItsName) {
  auto id = hub.addWidget("My Clock");
  save("<p>1</p>", 0);
  CLIProcess watch({"watch", "clock.html", "--name", id}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();
  EXPECT_EQ(hub.find(id)->html, "<p>1</p>");
  ASSERT_EQ(run({"delete", id}).status, 0);
  save("<p>2</p>", 1);
  auto result = watch.finish();
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with("dovel: 'My Clock' (" + id +
                                   ") was deleted on the hub, so the watch stops — `dovel watch clock.html --name "
                                   "'My Clock'` publishes it again\n"))
      << result.err;
}

TEST_F(WatchTest, FailuresBeforeTheLoopEndTheRun) {
  auto upper = hub.addWidget("Clock");
  auto lower = hub.addWidget("clock");
  save("<p>1</p>", 0);
  EXPECT_RUN(
      CLIProcess({"watch", "clock.html"}, env, home.work()).finish(), 1, "",
      "dovel: multiple widgets named clock — pass the id instead: " + upper + " (Clock), " + lower + " (clock)\n");
  EXPECT_RUN(CLIProcess({"watch", "missing.html", "--name", "new"}, env, home.work()).finish(), 1, "",
             "dovel: cannot read HTML file missing.html (No such file or directory)\n");
  EXPECT_RUN(CLIProcess({"watch", "clock.html", "--icon", "x"}, env, home.work()).finish(), 1, "",
             "dovel: icon must be kind:value (emoji:📊, sf:chart.bar.fill, png:/path.png)\n");
}

// A name taken after the list was read: the refusal names the command that
// changes the holder's code by a word that reaches it, or, when none does,
// what makes its id reach it.
TEST_F(WatchTest, ANameTakenMeanwhileIsAnsweredWithAWordThatReachesItsHolder) {
  auto clock = hub.addWidget("Clock");
  auto twin = hub.addWidget(clock);
  hub.publishTakenBy = NameTakenAnswer{clock, "Clock"};
  save("<p>1</p>", 0);
  const auto said = "dovel: a widget named Clock already exists — " + std::string(kNameAsReadRule) + "; ";
  EXPECT_RUN(CLIProcess({"watch", "clock.html", "--name", "Clock 2"}, env, home.work()).finish(), 1, "",
             said + "`dovel update Clock clock.html` changes its code, or choose another --name\n");
  auto other = hub.addWidget("CLOCK");
  EXPECT_RUN(CLIProcess({"watch", "clock.html", "--name", "Clock 2"}, env, home.work()).finish(), 1, "",
             said + "choose another --name, or to update that widget: no word reaches " + clock + " (Clock) while " +
                 twin + " (" + clock + ") holds its id as a name: delete that widget first (`dovel delete " + twin +
                 "`), then " + clock +
                 " reaches it; to keep a widget you delete, publish it again under another name first\n");
  EXPECT_EQ(hub.widgets.size(), 3u);
  EXPECT_EQ(hub.find(other)->manifest.version, 1);
}

}  // namespace
}  // namespace dovel::test
