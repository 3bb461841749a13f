/*
 * Tests writing a file through a temporary file beside it, which takes the target's name only once
 * it is whole. writeFileAtomically writes a whole text in one call. ReplacementFile is written in
 * steps through its descriptor and then placed. Either reports failure as a FileWriteError
 * carrying the step, the errno code and a message, and success as a result that tests false. Each
 * test works in its own TemporaryFolder and counts the folder's entries to show that no temporary
 * file is left behind.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "DovelKit/Config/AtomicFile.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file through its stream buffer, so the text comes back exactly as it was
// written.
std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Keeps only the permission bits, so the result compares equal to a plain fs::perms combination.
fs::perms mode(const fs::path& file) { return fs::status(file).permissions() & fs::perms::mask; }

// Had the second write gone over the first in place, the file would read "short" followed by 99995
// 'x's. A single entry in the folder means the temporary file took the name.
TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  TemporaryFolder folder;
  auto file = folder.path() / "w.json";
  ASSERT_FALSE(writeFileAtomically(file, std::string(100000, 'x'), {}));
  ASSERT_FALSE(writeFileAtomically(file, "short", {}));
  EXPECT_EQ(contents(file), "short");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
}

// With replaceExisting off, the second write fails at the replace step with EEXIST. The first text
// stays, and the unused temporary file is gone.
TEST(AtomicFile, WithoutReplacingATakenNameFailsAndKeepsIt) {
  TemporaryFolder folder;
  auto file = folder.path() / "aside.json";
  ASSERT_FALSE(writeFileAtomically(file, "first", {.replaceExisting = false}));
  auto failed = writeFileAtomically(file, "second", {.replaceExisting = false});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, FileWriteError::Step::replace);
  EXPECT_EQ(failed->code, EEXIST);
  EXPECT_EQ(contents(file), "first");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
}

// The temporary file cannot be created in a folder that does not exist, so the step is create, the
// code is ENOENT, and the message names the folder.
TEST(AtomicFile, WriteIntoMissingFolderFailsNamingIt) {
  TemporaryFolder folder;
  auto error = writeFileAtomically(folder.path() / "missing-folder" / "w.json", "x", {});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->step, FileWriteError::Step::create);
  EXPECT_EQ(error->code, ENOENT);
  EXPECT_NE(error->message.find("missing-folder"), std::string::npos);
}

TEST(AtomicFile, TemporaryFilesOfDeadWritersAreRemoved) {
  TemporaryFolder folder;
  // The child exits at once and is reaped, so its pid names a process that no longer runs.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  // Makes a file named the way a writer's temporary file is named, "<name>.tmp-<pid>-7", holding a
  // partial text.
  const auto tmp = [&](std::string name, pid_t pid) {
    auto path = folder.path() / (name + ".tmp-" + std::to_string(pid) + "-7");
    std::ofstream(path) << "partial";
    return path;
  };
  auto abandoned = tmp("w.json", dead);
  // A live temporary file of this process, which must survive the cleanup.
  auto ours = ReplacementFile::create(folder.path() / "w.json");
  ASSERT_TRUE(ours);
  // The parent's pid names a running process, so its file is kept.
  auto parents = tmp("w.json", ::getppid());
  auto otherFile = tmp("d.json", dead);
  // The suffix after ".tmp-" is not a pid, so this file is outside the pattern and is kept.
  auto notOurs = folder.path() / "w.json.tmp-backup";
  std::ofstream(notOurs) << "kept";

  // Of the five files, only the dead writer's file for w.json is removed.
  removeAbandonedTemporaryFiles(folder.path() / "w.json");
  EXPECT_FALSE(fs::exists(abandoned));
  for (const auto& kept : {ours->temporaryPath(), parents, otherFile, notOurs}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

// A process given the pid of one that was killed (PID 1 in a restarted
// container) removes that one's files and keeps its own.
TEST(AtomicFile, TemporaryFilesOfAnEarlierProcessWithOurPidAreRemoved) {
  TemporaryFolder folder;
  const auto pid = std::to_string(::getpid());
  std::vector<fs::path> earlier;
  // There are three shapes of name after this process's pid, none of them made by a
  // ReplacementFile of this process, and each is removed as an earlier process's.
  for (const auto& rest : {pid + "-7", pid + "-0123456789abcdef-7", pid + "-a-1"}) {
    earlier.push_back(folder.path() / ("w.json.tmp-" + rest));
    std::ofstream(earlier.back()) << "partial";
  }
  removeAbandonedTemporaryFiles(folder.path() / "w.json");
  for (const auto& file : earlier) EXPECT_FALSE(fs::exists(file)) << file;
}

// Written in steps, a replacement takes the file's place whole, or leaves
// it as it was and no temporary file behind.
TEST(AtomicFile, AReplacementWrittenInStepsTakesThePlaceWholeOrNotAtAll) {
  TemporaryFolder folder;
  const auto file = folder.path() / "journal";
  std::ofstream(file) << "old";
  {
    // Dropped without place(), so its temporary file goes away and the target keeps "old".
    auto dropped = ReplacementFile::create(file);
    ASSERT_TRUE(dropped);
    ASSERT_EQ(::write(dropped->descriptor(), "new", 3), 3);
    EXPECT_EQ(contents(file), "old");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);

  auto replacement = ReplacementFile::create(file, 0640);
  ASSERT_TRUE(replacement);
  for (const char* piece : {"one ", "two"}) ASSERT_GT(::write(replacement->descriptor(), piece, std::strlen(piece)), 0);
  EXPECT_EQ(contents(file), "old");
  // place() succeeds with a false result, and only then does the target read "one two".
  ASSERT_FALSE(replacement->place());
  EXPECT_EQ(contents(file), "one two");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);

  auto refused = ReplacementFile::create(file);
  ASSERT_TRUE(refused);
  // place(false) refuses to replace an existing file. It fails with EEXIST and leaves the target
  // and no temporary file.
  auto failed = refused->place(false);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, FileWriteError::Step::replace);
  EXPECT_EQ(failed->code, EEXIST);
  EXPECT_EQ(contents(file), "one two");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
}

TEST(AtomicFile, ModeIsExactOrKeptFromTheTarget) {
  TemporaryFolder folder;
  auto file = folder.path() / "secret.json";
  // A new file gets exactly the requested mode, 0600.
  ASSERT_FALSE(writeFileAtomically(file, "a", {.mode = 0600}));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ::chmod(file.c_str(), 0640);
  // With keepExistingModeWithin covering every bit, the file's current 0640 wins over the
  // requested 0600.
  ASSERT_FALSE(writeFileAtomically(file, "b", {.mode = 0600, .keepExistingModeWithin = 07777}));
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// As for a configuration file that may carry the write token.
const AtomicWriteOptions configFile{
    .mode = 0600, .keepExistingModeWithin = 07777, .makeFolders = true, .followLinks = true};

// Each test gets a fresh folder, and folder is its path.
class WriteFile : public ::testing::Test {
 protected:
  TemporaryFolder home{"dovel-write"};
  fs::path folder = home.path();
};

// makeFolders creates deep/ and er/, and the new file gets mode 0600, that is read and write for
// the owner alone.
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

// With followLinks, the link's target is replaced, and the link itself is still a symbolic link
// afterwards.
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
  // A plain file already holds the folder's name, so making the folder fails at the makeFolders
  // step and that file is left as it was.
  auto failed = writeFileAtomically(folder / "taken" / "config.json", "new", configFile);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, FileWriteError::Step::makeFolders);
  EXPECT_EQ(contents(folder / "taken"), "a file");
}

}  // namespace
}  // namespace dovel::test
