#include "DovelServer/Catalogue/StoreFile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "DovelServer/Pairing/RandomUUID.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StoreFile, ReadTellsFoundMissingAndFailedApart) {
  test::TemporaryFolder folder;
  EXPECT_EQ(readStoreFile(folder.path() / "none.json").status, StoreFileStatus::missing);
  ASSERT_FALSE(writeFileAtomically(folder.path() / "a.json", "{\"a\":1}", {}));
  auto read = readStoreFile(folder.path() / "a.json");
  EXPECT_EQ(read.status, StoreFileStatus::found);
  EXPECT_EQ(read.contents, "{\"a\":1}");
  // A folder in the file's place cannot be read as a file.
  std::filesystem::create_directory(folder.path() / "dir.json");
  EXPECT_EQ(readStoreFile(folder.path() / "dir.json").status, StoreFileStatus::failed);
}

TEST(StoreFile, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  test::TemporaryFolder folder;
  auto file = folder.path() / "w.json";
  ASSERT_FALSE(writeFileAtomically(file, std::string(100000, 'x'), {}));
  ASSERT_FALSE(writeFileAtomically(file, "short", {}));
  EXPECT_EQ(contentsOf(file), "short");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(StoreFile, WriteIntoMissingFolderFailsNamingIt) {
  test::TemporaryFolder folder;
  auto error = writeFileAtomically(folder.path() / "missing-folder" / "w.json", "x", {});
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("missing-folder"), std::string::npos);
}

TEST(StoreFile, TemporaryFilesOfDeadWritersAreRemoved) {
  test::TemporaryFolder folder;
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const auto tmp = [&](std::string name, pid_t pid) {
    auto path = folder.path() / (name + ".tmp-" + std::to_string(pid) + "-7");
    std::ofstream(path) << "partial";
    return path;
  };
  auto abandoned = tmp("w.json", dead);
  auto ours = tmp("w.json", ::getpid());
  auto parents = tmp("w.json", ::getppid());
  auto otherFile = tmp("d.json", dead);
  auto notOurs = folder.path() / "w.json.tmp-backup";
  std::ofstream(notOurs) << "kept";

  removeAbandonedTemporaryFiles(folder.path() / "w.json");
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  for (const auto& kept : {ours, parents, otherFile, notOurs}) EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
}

TEST(StoreFile, ModeIsExactOrKeptFromTheTarget) {
  test::TemporaryFolder folder;
  auto file = folder.path() / "secret.json";
  ASSERT_FALSE(writeFileAtomically(file, "a", {.mode = 0600}));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ::chmod(file.c_str(), 0640);
  ASSERT_FALSE(writeFileAtomically(file, "b", {.mode = 0600, .keepExistingModeWithin = 07777}));
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(StoreFile, MoveAsideNeverOverwrites) {
  test::TemporaryFolder folder;
  auto file = folder.path() / "widgets.json";
  ASSERT_FALSE(writeFileAtomically(file, "first", {}));
  auto moved = moveStoreFileAside(file, 1700000000);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->filename(), "widgets.json.corrupt-1700000000");
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_FALSE(writeFileAtomically(file, "second", {}));
  auto again = moveStoreFileAside(file, 1700000000);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->filename(), "widgets.json.corrupt-1700000000.1");
  EXPECT_EQ(contentsOf(*moved), "first");
  EXPECT_EQ(contentsOf(*again), "second");
  EXPECT_FALSE(moveStoreFileAside(file, 1700000000));
}

TEST(RandomUUID, IsLowerCaseVersion4) {
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto a = randomUUID();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, randomUUID());
}

}  // namespace
}  // namespace dovel
