#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "DovelKit/Config/AtomicFile.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

fs::perms mode(const fs::path& file) { return fs::status(file).permissions() & fs::perms::mask; }

// As for a configuration file that may carry the write token.
const AtomicWriteOptions configFile{
    .mode = 0600, .keepExistingModeWithin = 07777, .makeFolders = true, .followLinks = true};

class WriteFile : public ::testing::Test {
 protected:
  TemporaryFolder home{"dovel-write"};
  fs::path folder = home.path();
};

TEST_F(WriteFile, CreatesMissingFoldersAndANewFileForItsOwnerOnly) {
  const auto file = folder / "deep" / "er" / "config.json";
  ASSERT_FALSE(writeFileAtomically(file, "{}", configFile));
  EXPECT_EQ(contents(file), "{}");
  EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WriteFile, AnExistingFileKeepsItsMode) {
  const auto file = folder / "config.toml";
  std::ofstream(file) << "old";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_FALSE(writeFileAtomically(file, "new", configFile));
  EXPECT_EQ(contents(file), "new");
  EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(WriteFile, ALinkKeepsPointingAtItsTargetWhichIsReplaced) {
  const auto target = folder / "dotfiles" / "agent.json";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "old";
  const auto link = folder / "agent.json";
  fs::create_symlink(target, link);
  ASSERT_FALSE(writeFileAtomically(link, "new", configFile));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(target), "new");
}

TEST_F(WriteFile, AFailedWriteLeavesNothingChangedAndSaysWhere) {
  // The folder cannot be made: a plain file holds its name.
  std::ofstream(folder / "taken") << "a file";
  auto failed = writeFileAtomically(folder / "taken" / "config.json", "new", configFile);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, FileWriteError::Step::makeFolders);
  EXPECT_EQ(contents(folder / "taken"), "a file");
}

}  // namespace
}  // namespace dovel::test
