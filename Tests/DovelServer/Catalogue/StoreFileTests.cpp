/*
 * Exercises the store file helpers against a real temporary folder. Reading tells a found file, a
 * missing one and an unreadable one apart. Moving or copying a file aside builds a name from the
 * file's name and the number passed, adding a counter rather than overwriting an earlier one.
 * Files are created with writeFileAtomically, whose empty result means success, and compared byte
 * for byte.
 */
#include "DovelServer/Catalogue/StoreFile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "DovelServer/Catalogue/RandomUUID.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

// Reads in binary mode so the comparison sees exact bytes; a file that cannot be opened gives an
// empty string.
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
  // The same number finds the first name taken, so a .1 suffix is added instead of replacing the
  // earlier file.
  EXPECT_EQ(again->filename(), "widgets.json.corrupt-1700000000.1");
  EXPECT_EQ(contentsOf(*moved), "first");
  EXPECT_EQ(contentsOf(*again), "second");
  // The file was already moved away, so there is nothing to move and the result is empty.
  EXPECT_FALSE(moveStoreFileAside(file, 1700000000));
}

TEST(StoreFile, CopyAsideNeverOverwritesAndKeepsTheMode) {
  test::TemporaryFolder folder;
  auto file = folder.path() / "data.json";
  ASSERT_FALSE(writeFileAtomically(file, "partly read", {.mode = 0640}));
  // The copy holds the contents passed in, not what is on disk, which is why the second copy reads
  // differently while the file itself is unchanged.
  auto first = copyStoreFileAside(file, "partly read", 1700000000);
  auto second = copyStoreFileAside(file, "read again", 1700000000);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "data.json.corrupt-1700000000");
  EXPECT_EQ(second->filename(), "data.json.corrupt-1700000000.1");
  EXPECT_EQ(contentsOf(*first), "partly read");
  EXPECT_EQ(contentsOf(*second), "read again");
  EXPECT_EQ(contentsOf(file), "partly read") << "the file stays in place";
  struct stat info {};
  ASSERT_EQ(::stat(second->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(RandomUUID, IsLowerCaseVersion4) {
  // Version digit 4, variant digit 8, 9, a or b, and lower case only.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto a = randomUUID();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, randomUUID());
}

}  // namespace
}  // namespace dovel
