/*
 * Tests the command-line installer's static helpers as pure functions over strings and files.
 * state compares an optional install destination with the tool's path. pathContains looks for a
 * folder among the colon-separated entries of a search path. searchPath joins the lines of a paths
 * file, the files of a paths folder and a variable into one search path. The SearchPath fixture
 * writes those files into a temporary folder before each test, so no system file is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "DovelKit/MCP/CLIInstaller.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;

// Only an absent destination gives notInstalled, even when the tool path is empty. Extra trailing
// slashes still count as installed. A path through "..", a relative path or empty text gives
// differs, so the comparison does not resolve paths.
TEST(CLIInstaller, State) {
  const std::string tool = "/opt/dovel/dovel-cli";
  struct Case {
    std::optional<std::string_view> destination;
    CLIInstallState state;
  } cases[] = {
      {std::nullopt, CLIInstallState::notInstalled},
      {"/opt/dovel/dovel-cli", CLIInstallState::installed},
      {"/opt/dovel/dovel-cli//", CLIInstallState::installed},
      {"/opt/dovel/../dovel/dovel-cli", CLIInstallState::differs},
      {"../../opt/dovel/dovel-cli", CLIInstallState::differs},
      {"/usr/local/bin/dovel", CLIInstallState::differs},
      {"", CLIInstallState::differs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CLIInstaller::state(c.destination, tool), c.state) << c.destination.value_or("(none)");
  }
  EXPECT_EQ(CLIInstaller::state(std::nullopt, ""), CLIInstallState::notInstalled);
}

// Trailing slashes are ignored on both sides, yet "/" still matches "//" and "///" matches "/". An
// empty folder never matches, even against empty entries. Entries must match exactly: no prefix
// ("bin2"), no "~" expansion, and case counts.
TEST(CLIInstaller, PathContains) {
  struct Case {
    std::string_view folder, path;
    bool contained;
  } cases[] = {
      {"/usr/local/bin", "/usr/bin:/usr/local/bin/", true},
      {"/usr/local/bin/", "/usr/local/bin//:/bin", true},
      {"/usr/local/bin", "/usr/local/bin2:/usr/local", false},
      {"", "/usr/bin::/bin", false},
      {"", "", false},
      {"/", "/usr/bin:/", true},
      {"/", "//", true},
      {"///", "/bin:/", true},
      {"/home/ada/.local/bin", "~/.local/bin:/usr/bin", false},
      {"/bin", ":::", false},
      {"/Bin", "/bin", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CLIInstaller::pathContains(c.folder, c.path), c.contained) << c.folder << " in " << c.path;
  }
}

class SearchPath : public ::testing::Test {
 protected:
  // The subfolder puts a directory among the paths.d files; the expected results show it adds no
  // entry.
  void SetUp() override { fs::create_directories(root_ / "paths.d" / "folder"); }
  void write(const fs::path& file, std::string_view content) {
    std::ofstream(root_ / file, std::ios::binary) << content;
  }
  // folder_ is declared before root_, and members are initialized in that order, so the folder
  // exists when root_ takes its path.
  test::TemporaryFolder folder_{"dovel-paths"};
  const fs::path root_ = folder_.path();
};

TEST_F(SearchPath, ReadsFilesThenTheVariable) {
  // Each line is trimmed of surrounding spaces and tabs and blank lines are dropped, but "/opt/x/"
  // keeps its trailing slash and the last line is read without a newline.
  write("paths", "  /usr/local/bin\t\n\n/usr/bin\n   \n/opt/x/");
  write("paths.d/b", "/opt/b\n");
  write("paths.d/.hidden", "/opt/hidden\n");
  write("paths.d/A", "~/bin\n/opt/b\n");
  // The order is the paths file, then the paths.d files sorted by name byte by byte ('.' before
  // 'A' before 'b', so hidden files are read too), then the variable with its empty entries
  // dropped. Duplicates such as "/opt/b" and "/usr/bin" are kept.
  EXPECT_EQ(CLIInstaller::searchPath(root_ / "paths", root_ / "paths.d", "/usr/bin::/snap/bin:"),
            "/usr/local/bin:/usr/bin:/opt/x/:/opt/hidden:~/bin:/opt/b:/opt/b:/usr/bin:/snap/bin");
  EXPECT_TRUE(CLIInstaller::pathContains("/opt/x", CLIInstaller::searchPath(root_ / "paths", root_ / "paths.d", {})));
}

TEST_F(SearchPath, MissingFilesGiveOnlyTheVariable) {
  // With neither file present, the variable comes back byte for byte, spaces included, and an
  // absent variable gives "".
  EXPECT_EQ(CLIInstaller::searchPath(root_ / "none", root_ / "none.d", " /a : /b"), " /a : /b");
  EXPECT_EQ(CLIInstaller::searchPath(root_ / "none", root_ / "none.d", std::nullopt), "");
}

}  // namespace
}  // namespace dovel
