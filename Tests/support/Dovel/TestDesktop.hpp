#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ScopedEnvironment.hpp"

namespace dovel::test {

// A desktop that is only a test's folder: its application entries, its
// programs on PATH and no other, while the object lives. The entries go to
// `root`/data/applications: `root` is a ControllerFixture's home, whose
// data folder is already XDG_DATA_HOME.
class TestDesktop {
 public:
  explicit TestDesktop(const std::filesystem::path& root)
      : root_(root),
        dataDirs_("XDG_DATA_DIRS", (root / "none").string()),
        configHome_("XDG_CONFIG_HOME", (root / "config").string()),
        configDirs_("XDG_CONFIG_DIRS", (root / "none").string()),
        path_("PATH", (root / "bin").string()) {
    for (auto folder : {"bin", "data/applications", "config"}) std::filesystem::create_directories(root / folder);
  }

  // A program with its desktop entry, opening the types listed ("a/b;c/d;").
  void install(const std::string& id, const std::string& name, const std::string& types) const {
    std::ofstream(root_ / "bin" / id) << "#!/bin/sh\n";
    std::filesystem::permissions(root_ / "bin" / id, std::filesystem::perms::owner_all);
    std::ofstream(root_ / "data/applications" / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << id << " %u\nMimeType=" << types << "\n";
  }

 private:
  std::filesystem::path root_;
  ScopedEnvironment dataDirs_;
  ScopedEnvironment configHome_;
  ScopedEnvironment configDirs_;
  ScopedEnvironment path_;
};

}  // namespace dovel::test
