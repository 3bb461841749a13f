/*
 * Tests writeFileAtomically on files inside a fresh temporary folder, with XDG_DATA_HOME pointed
 * inside it too. The tests cover four cases: missing parent folders are made and a new file gets
 * owner read and write only, an existing file keeps its mode, a symlink stays a link while its
 * target gets the new content, and a write that cannot succeed changes nothing and raises no
 * exception.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Dovel/Controller/WriteFileAtomically.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file through its buffer; a missing file yields an empty string.
std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The mask keeps only the permission bits, so the mode compares directly with perms values.
fs::perms mode(const fs::path& file) { return fs::status(file).permissions() & fs::perms::mask; }

class WriteFile : public ::testing::Test {
 protected:
  TemporaryFolder home{"dovel-write"};
  // Keeps anything written under XDG_DATA_HOME inside the temporary folder for the life of the
  // test.
  ScopedEnvironment dataHome{"XDG_DATA_HOME", (home.path() / "data").string()};
  fs::path folder = home.path();
};

TEST_F(WriteFile, CreatesMissingFoldersAndANewFileForItsOwnerOnly) {
  const auto file = folder / "deep" / "er" / "config.json";
  writeFileAtomically("{}", file);
  EXPECT_EQ(contents(file), "{}");
  EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WriteFile, AnExistingFileKeepsItsMode) {
  const auto file = folder / "config.toml";
  std::ofstream(file) << "old";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  writeFileAtomically("new", file);
  EXPECT_EQ(contents(file), "new");
  EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(WriteFile, ALinkKeepsPointingAtItsTargetWhichIsReplaced) {
  const auto target = folder / "dotfiles" / "agent.json";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "old";
  const auto link = folder / "agent.json";
  fs::create_symlink(target, link);
  writeFileAtomically("new", link);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(target), "new");
}

TEST_F(WriteFile, AFailedWriteLeavesNothingChangedAndReportsNothing) {
  // The folder cannot be made: a plain file holds its name.
  std::ofstream(folder / "taken") << "a file";
  // A thrown exception would fail the test, so returning normally shows the failure is not
  // reported to the caller.
  writeFileAtomically("new", folder / "taken" / "config.json");
  EXPECT_EQ(contents(folder / "taken"), "a file");
}

}  // namespace
}  // namespace dovel::test
