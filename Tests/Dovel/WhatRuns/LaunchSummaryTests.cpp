// A launch line names what it starts: a program found as a path or on PATH
// as it is run, so the person sees which one; a desktop entry's id of any
// number of parts reads as words where no entry's Name names it, whether
// the entry is missing or gives no Name; any other name stays as written.
#include <fstream>

#include <gtest/gtest.h>

#include "Dovel/WhatRuns/LaunchSummary.hpp"
#include "Dovel/WhatRuns/WhatRunsFaces.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

TEST(LaunchSummary, AProgramIsNamedAsItIsRunAndOnlyAnEntrysIdReadsAsWords) {
  TemporaryFolder desktop;
  const auto bin = desktop.path() / "bin";
  const auto applications = desktop.path() / "applications";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(applications);
  for (auto program : {"org.gnome.TextEditor", "my.tool", "mkfs.ext4", "fsck.vfat", "rm", "sudo"}) {
    std::ofstream(bin / program) << "#!/bin/sh\n";
    std::filesystem::permissions(bin / program, std::filesystem::perms::owner_all);
  }
  std::ofstream(applications / "org.example.NoName.desktop") << "[Desktop Entry]\nType=Application\nExec=my.tool\n";
  const AppSearchPaths paths{.applicationFolders = {applications}, .executableFolders = {bin}};
  const auto tool = (bin / "my.tool").string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sketchpad.desktop", "Launch Sketchpad (not on this computer)"},
      {"sketchpad", "Launch Sketchpad (not on this computer)"},
      {"Stocks", "Launch Stocks (not on this computer)"},
      {"gnome-system-monitor.desktop", "Launch Gnome System Monitor (not on this computer)"},
      {"kde.kcalc", "Launch Kcalc (not on this computer)"},
      {"org.gnome.SoundRecorder", "Launch Sound Recorder (not on this computer)"},
      {"org.gnome.SoundRecorder.desktop", "Launch Sound Recorder (not on this computer)"},
      {"io.github.some_tool-app", "Launch Some Tool App (not on this computer)"},
      {"org.example.NoName", "Launch No Name"},  // an entry without a Name
      // On PATH without an entry, or given as a path: as it is run.
      {"org.gnome.TextEditor", "Launch org.gnome.TextEditor"},
      {"my.tool", "Launch my.tool"},
      {"mkfs.ext4", "Launch mkfs.ext4"},
      {"fsck.vfat", "Launch fsck.vfat"},
      {"rm", "Launch rm"},
      {"sudo", "Launch sudo"},
      {tool, "Launch " + tool},
      // Not an entry's id: a path, a version, a name with spaces, no word at all.
      {"/opt/org.example.Thing", "Launch /opt/org.example.Thing (not on this computer)"},
      {"python3.11", "Launch python3.11 (not on this computer)"},
      {"Sound Recorder", "Launch Sound Recorder (not on this computer)"},
      {"--.desktop", "Launch --.desktop (not on this computer)"},
      {"-rf", "Launch -rf (not on this computer)"},
      {"org.-rf", "Launch org.-rf (not on this computer)"},
      // Every character shown, none turning the line around.
      {"invoice\u202efdp.sh", "Launch invoice\\u202efdp.sh (not on this computer)"},
      {"r\u200bm", "Launch r\\u200bm (not on this computer)"},
  };
  MeasuresLeft left;
  SheetDrawing drawing(sheetDrawnCharacters(SheetFace::row), left);
  for (const auto& [app, line] : cases) {
    SummaryParts shown(drawing, commandRoom);
    EXPECT_EQ(plainText(launchSummary(app, launchTarget(app, paths), shown)).toStdString(), line) << app;
  }
}

}  // namespace
}  // namespace dovel::test
