/*
 * Checks the quoting of desktop-entry Exec arguments and the autostart login item, which writes,
 * reads and removes dovel.desktop in a temporary config/autostart folder. The fixture builds the
 * item over that folder with an application path that holds a space, plus a sink that collects log
 * lines, so tests can check both the file on disk and how often failures are logged. The item
 * reads the file again each time its status is asked for, so tests write entries by hand and
 * compare what it reports.
 */
#include "Dovel/Platform/AutostartLoginItem.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Dovel/Platform/DesktopEntryExec.hpp"
#include "PlatformFiles.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using test::readFile;
using test::writeFile;

// The cases show how each argument is escaped. The whole argument is put in double quotes. A
// double quote, `$` or backtick gains two backslashes, a backslash becomes four, `%` is doubled,
// and a newline passes through unchanged inside the quotes.
TEST(DesktopEntryExec, QuotesEveryArgumentByTheDesktopEntryRules) {
  struct Case {
    std::string argument;
    std::string exec;
  };
  const Case cases[] = {
      {"/opt/Dovel/Dovel", R"("/opt/Dovel/Dovel")"},
      {"/home/a b/Dovel", R"("/home/a b/Dovel")"},
      {R"(/x/"q"/$HOME/`id`)", R"("/x/\\"q\\"/\\$HOME/\\`id\\`")"},
      {R"(/x\y)", R"("/x\\\\y")"},
      {"/100%/Dovel", R"("/100%%/Dovel")"},
      {"/line\nbreak", R"("/line\nbreak")"},
  };
  // Structured bindings take `argument` and `exec` from each case, and the argument is streamed so
  // a failure names the input.
  for (const auto& [argument, exec] : cases) EXPECT_EQ(desktopEntryExec({argument}), exec) << argument;
}

class AutostartLoginItemTest : public ::testing::Test {
 protected:
  std::filesystem::path entry() const { return folder_.path() / "config/autostart/dovel.desktop"; }

  test::TemporaryFolder folder_;
  std::vector<std::string> log_;
  // Members are built in declaration order, so `folder_` and `log_` exist before `item_` uses the
  // path and captures `this`.
  AutostartLoginItem item_{folder_.path() / "config/autostart", "/opt/Dovel Apps/Dovel",
                           [this](std::string_view line) { log_.emplace_back(line); }};
};

TEST_F(AutostartLoginItemTest, OnWritesTheEntryAndOffRemovesIt) {
  EXPECT_EQ(item_.status(), LoginItemStatus::notRegistered);
  item_.setLaunchAtLogin(true);
  EXPECT_EQ(item_.status(), LoginItemStatus::enabled);
  // The Exec value is searched with newlines on both sides, so it must be a whole line of its own,
  // quoted because of the space.
  EXPECT_NE(readFile(entry()).find("\nExec=\"/opt/Dovel Apps/Dovel\"\n"), std::string::npos) << readFile(entry());
  item_.setLaunchAtLogin(false);
  EXPECT_EQ(item_.status(), LoginItemStatus::notRegistered);
  // A second off, with nothing left to remove, must succeed silently; the empty log shows that
  // neither on nor either off logged anything.
  item_.setLaunchAtLogin(false);
  EXPECT_TRUE(log_.empty());
}

// A hidden entry that runs this application reads as disabled. Off leaves its bytes exactly as
// they were, while on replaces it with an enabled entry.
TEST_F(AutostartLoginItemTest, AHiddenOrForeignEntryIsRewrittenByOnAndLeftByOff) {
  const std::string hidden = "[Desktop Entry]\nExec=\"/opt/Dovel Apps/Dovel\"\nHidden=true\n";
  writeFile(entry(), hidden);
  EXPECT_EQ(item_.status(), LoginItemStatus::disabled);
  item_.setLaunchAtLogin(false);
  EXPECT_EQ(readFile(entry()), hidden);
  item_.setLaunchAtLogin(true);
  EXPECT_EQ(item_.status(), LoginItemStatus::enabled);
}

TEST_F(AutostartLoginItemTest, AFailedRegistrationIsLoggedOnce) {
  // A regular file at the folder's path makes creating the entry fail.
  writeFile(folder_.path() / "config/autostart", "a file where the folder should be");
  item_.setLaunchAtLogin(true);
  ASSERT_EQ(log_.size(), 1u);
  // `rfind(prefix, 0) == 0` checks that the single log line starts with the prefix.
  EXPECT_EQ(log_[0].rfind("Dovel: login-item register failed: ", 0), 0u) << log_[0];
  EXPECT_NE(item_.status(), LoginItemStatus::enabled);
}

TEST_F(AutostartLoginItemTest, AnEntrySwitchedOffInTheDesktopsSettingsIsTheUsersChoice) {
  const std::string exec = "Exec=\"/opt/Dovel Apps/Dovel\"\n";
  struct Case {
    std::string entry;
    LoginItemStatus status;
  };
  // Autostart switched off, CRLF line ends with spaces around `=`, and a hidden entry running
  // another program all count as disabled. Keys under a later group such as a Desktop Action are
  // ignored, and another Exec that is not hidden is foreign.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\n" + exec + "X-GNOME-Autostart-enabled=false\n", LoginItemStatus::disabled},
      {"[Desktop Entry]\r\n" + exec + "Hidden = true\r\n", LoginItemStatus::disabled},
      {"[Desktop Entry]\nExec=/usr/bin/other\nHidden=true\n", LoginItemStatus::disabled},
      {"[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
      {"[Desktop Entry]\n" + exec + "\n[Desktop Action stop]\nHidden=true\n", LoginItemStatus::enabled},
      {"[Desktop Entry]\nExec=/usr/bin/other\n", LoginItemStatus::foreign},
  };
  for (const auto& c : cases) {
    writeFile(entry(), c.entry);
    EXPECT_EQ(item_.status(), c.status) << c.entry;
    // `switchedOffElsewhere` must be true exactly for the disabled cases.
    EXPECT_EQ(item_.switchedOffElsewhere(), c.status == LoginItemStatus::disabled) << c.entry;
  }
}

TEST_F(AutostartLoginItemTest, AFIFOInPlaceOfTheEntryIsNotWaitedFor) {
  std::filesystem::create_directories(entry().parent_path());
  // With a FIFO at the entry's path, a blocking open would hang; status must come back as foreign
  // at once.
  ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
  EXPECT_EQ(item_.status(), LoginItemStatus::foreign);
  EXPECT_FALSE(item_.switchedOffElsewhere());
}

}  // namespace
}  // namespace dovel
