// A launch line names what it starts as people know it: a desktop entry's id
// of any number of parts that no entry here names reads as words, whether
// the program is missing or on PATH without an entry; any other name stays
// as it is written.
#include <fstream>

#include <gtest/gtest.h>

#include "Dovel/Shared/LaunchSummary.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

TEST(LaunchSummary, AnEntrysIdWithoutAnEntryReadsAsTheApplicationsName) {
  TemporaryFolder desktop;
  const auto bin = desktop.path() / "bin";
  std::filesystem::create_directories(bin);
  for (auto program : {"org.gnome.TextEditor", "my.tool"}) {
    std::ofstream(bin / program) << "#!/bin/sh\n";
    std::filesystem::permissions(bin / program, std::filesystem::perms::owner_all);
  }
  const AppSearchPaths paths{.applicationFolders = {desktop.path() / "applications"}, .executableFolders = {bin}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sketchpad.desktop", "Launch Sketchpad (not on this computer)"},
      {"sketchpad", "Launch Sketchpad (not on this computer)"},
      {"Stocks", "Launch Stocks (not on this computer)"},
      {"gnome-system-monitor.desktop", "Launch Gnome System Monitor (not on this computer)"},
      {"kde.kcalc", "Launch Kcalc (not on this computer)"},
      {"org.gnome.SoundRecorder", "Launch Sound Recorder (not on this computer)"},
      {"org.gnome.SoundRecorder.desktop", "Launch Sound Recorder (not on this computer)"},
      {"io.github.some_tool-app", "Launch Some Tool App (not on this computer)"},
      {"org.gnome.TextEditor", "Launch Text Editor"},  // on PATH, no entry
      {"my.tool", "Launch Tool"},                      // on PATH, no entry
      // Not an entry's id: a path, a version, a name with spaces, no word at all.
      {"/opt/org.example.Thing", "Launch /opt/org.example.Thing (not on this computer)"},
      {"python3.11", "Launch python3.11 (not on this computer)"},
      {"Sound Recorder", "Launch Sound Recorder (not on this computer)"},
      {"--.desktop", "Launch --.desktop (not on this computer)"},
  };
  for (const auto& [app, line] : cases) EXPECT_EQ(launchSummary(app, paths), line) << app;
}

}  // namespace
}  // namespace dovel::test
