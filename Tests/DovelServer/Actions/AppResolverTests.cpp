// Opening applications by kind: the desktop's default for a MIME type or
// URL scheme, as the association files and the installed entries say.
#include "DovelServer/Actions/AppResolver.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;

// A desktop of applications in a temporary folder: entries, the programs
// they start, and association files, the user's before the system's.
class FakeDesktop {
 public:
  // Creates the four subfolders that every helper writes into, since the plain ofstreams used
  // below do not create folders.
  FakeDesktop() {
    for (auto folder : {"user/applications", "system/applications", "bin", "config"}) {
      fs::create_directories(root() / folder);
    }
  }
  const fs::path& root() const { return folder_.path(); }

  // Every Exec line ends in the %u field code, which the first test expects the resolver to drop.
  // types is written as given, so callers end it with a semicolon. "user/applications" puts the
  // entry in the folder that paths() lists first.
  void entry(const std::string& id, const std::string& program, const std::string& types,
             const std::string& folder = "system/applications") {
    std::ofstream(root() / folder / id) << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << program
                                        << " %u\nMimeType=" << types << "\n";
  }
  // Writes a shell script with owner read, write and execute permission, so that an entry whose
  // Exec names it finds an installed program. A program never written here, like no-such-program,
  // has nothing in bin.
  void program(const std::string& name) {
    std::ofstream(root() / "bin" / name) << "#!/bin/sh\n";
    fs::permissions(root() / "bin" / name, fs::perms::owner_all);
  }
  void associations(const std::string& file, const std::string& text) { std::ofstream(root() / file) << text; }

  // Application folders user first, bin as the only program folder, then association files in the
  // order the test expects them weighed: desktop-specific user file, user file, system file.
  AppSearchPaths paths() const {
    return {{root() / "user/applications", root() / "system/applications"},
            {root() / "bin"},
            {root() / "config/gnome-mimeapps.list", root() / "config/mimeapps.list",
             root() / "system/applications/mimeapps.list"}};
  }

 private:
  // Every path the fake writes lies under this folder's path, which is root().
  test::TemporaryFolder folder_{"dovel-desktop"};
};

TEST(AppResolver, OpensTheDesktopsDefaultApplicationForAType) {
  FakeDesktop desktop;
  // Each of these gets an executable in bin; no-such-program gets none, so broken.desktop's
  // program is missing.
  for (auto name : {"thunderbird", "evolution", "gnome-calendar", "gedit", "kate"}) desktop.program(name);
  desktop.entry("thunderbird.desktop", "thunderbird", "x-scheme-handler/mailto;message/rfc822;");
  desktop.entry("org.gnome.Evolution.desktop", "evolution", "x-scheme-handler/mailto;text/calendar;");
  desktop.entry("org.gnome.Calendar.desktop", "gnome-calendar", "text/calendar;");
  desktop.entry("org.gnome.gedit.desktop", "gedit", "text/plain;");
  // kate sits in the user's application folder, yet it still loses text/plain to gedit, because
  // association files, not folders, decide.
  desktop.entry("org.kde.kate.desktop", "kate", "text/plain;", "user/applications");
  desktop.entry("broken.desktop", "no-such-program", "text/x-broken;");
  // Written by hand because entry cannot set Terminal=true. Its Exec names gedit, which exists, so
  // only the terminal flag keeps text/markdown from resolving.
  std::ofstream(desktop.root() / "system/applications/vim.desktop")
      << "[Desktop Entry]\nType=Application\nName=Vim\nExec=gedit %F\nTerminal=true\nMimeType=text/markdown;\n";
  // The user's choice, over a default whose entry is gone; the system's
  // default, which the user's desktop-specific file overrides for text.
  desktop.associations("config/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/mailto=gone.desktop;thunderbird.desktop;\n");
  desktop.associations("config/gnome-mimeapps.list", "[Default Applications]\ntext/plain=org.gnome.gedit.desktop\n");
  // These system defaults would give mailto to Evolution and text/plain to kate, but both lose to
  // the user's files. Evolution's own MimeType lacks sms, so sms resolves only through the Added
  // Associations line.
  desktop.associations("system/applications/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/mailto=org.gnome.Evolution.desktop\n"
                       "text/plain=org.kde.kate.desktop\n"
                       "[Added Associations]\nx-scheme-handler/sms=org.gnome.Evolution.desktop;\n");
  const auto bin = desktop.root() / "bin";
  const struct {
    const char* app;
    std::optional<std::string> program;
  } cases[] = {
      {"x-scheme-handler/mailto", (bin / "thunderbird").string()},
      {"text/plain", (bin / "gedit").string()},
      {"x-scheme-handler/sms", (bin / "evolution").string()},  // an added association
      // No association: the first entry by name that lists the type.
      {"text/calendar", (bin / "gnome-calendar").string()},
      {"x-scheme-handler/webcal", std::nullopt},
      {"text/x-broken", std::nullopt},  // its program is missing
      {"text/markdown", std::nullopt},  // only a terminal program, which would end unseen
      {"text/plain/more", std::nullopt},
      {"/text", std::nullopt},
      {"text/pl ain", std::nullopt},
  };
  // The first element of the command must be the program's full path in bin, not its bare name.
  for (const auto& each : cases) {
    const auto command = resolveApp(each.app, desktop.paths());
    // Comparing optionals makes a nullopt row also fail when a command comes back.
    EXPECT_EQ(command ? std::optional(command->front()) : std::nullopt, each.program) << each.app;
    if (command) {
      // Exec is "program %u", so a one-element command shows that %u was removed, not passed on or
      // filled in.
      EXPECT_EQ(command->size(), 1u) << "the field code is dropped";
    }
  }
}

TEST(AppResolver, FindsTheAssociationFilesOfTheXDGFoldersAndTheCurrentDesktop) {
  // Every XDG variable the path list depends on is set for this test, so the result does not
  // depend on the machine.
  test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", "/home/u/.config"};
  test::ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", "/etc/xdg"};
  test::ScopedEnvironment dataHome{"XDG_DATA_HOME", "/home/u/.local/share"};
  test::ScopedEnvironment dataDirs{"XDG_DATA_DIRS", "/usr/share"};
  // Two desktops, ubuntu and GNOME: each is lowercased into a prefixed -mimeapps.list, in the
  // order given, ahead of the plain mimeapps.list.
  test::ScopedEnvironment desktop{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"};
  // Config folders come before data folders, home before system within each, and data folders gain
  // an applications subfolder.
  const std::vector<fs::path> expected{
      "/home/u/.config/ubuntu-mimeapps.list",
      "/home/u/.config/gnome-mimeapps.list",
      "/home/u/.config/mimeapps.list",
      "/etc/xdg/ubuntu-mimeapps.list",
      "/etc/xdg/gnome-mimeapps.list",
      "/etc/xdg/mimeapps.list",
      "/home/u/.local/share/applications/ubuntu-mimeapps.list",
      "/home/u/.local/share/applications/gnome-mimeapps.list",
      "/home/u/.local/share/applications/mimeapps.list",
      "/usr/share/applications/ubuntu-mimeapps.list",
      "/usr/share/applications/gnome-mimeapps.list",
      "/usr/share/applications/mimeapps.list",
  };
  EXPECT_EQ(AppSearchPaths::fromEnvironment().associationFiles, expected);
}

}  // namespace
}  // namespace dovel
