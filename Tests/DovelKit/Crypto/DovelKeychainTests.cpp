/*
 * Exercises the keychain kept as files under the support folder, whose location comes from
 * XDG_DATA_HOME or else HOME. The fixture points XDG_DATA_HOME at a fresh temporary folder for
 * each test, so every path, mode and file listing checked belongs to that test alone. The tests
 * cover name escaping, atomic owner-only writes, persistence across processes, and reads that tell
 * found, missing and failed apart. They also cover stringOrCreate refusing to overwrite an item it
 * could not read, failed writes keeping the old value, and text and record decoding on top of raw
 * bytes.
 */
#include "DovelKit/Crypto/DovelKeychain.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "DovelKit/Config/SupportFolder.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;

// A two-member record whose fields tuple lets setCodable and codable turn it into and out of JSON.
struct Sample {
  std::string name;
  double size = 0;
  static constexpr auto fields = std::tuple{field("name", &Sample::name), field("size", &Sample::size)};
};

// Each test gets its own support folder through XDG_DATA_HOME.
class DovelKeychainTest : public ::testing::Test {
 protected:
  // Masking keeps only the permission bits, so modes can be compared exactly against owner_read
  // and friends.
  static fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }
  // The folder listing is used to prove that no temporary file is left beside an item.
  static std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }

  // Member order matters: home_ is built before dataHome_ and root_ read its path, and dataHome_
  // restores the variable before the folder is removed.
  test::TemporaryFolder home_{"dovel-keychain"};
  test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  const fs::path root_ = home_.path();
};

TEST_F(DovelKeychainTest, ItemsLiveInTheSupportFolder) {
  EXPECT_EQ(supportFolderPath(), root_ / "data" / "Dovel");
  EXPECT_EQ(DovelKeychain::itemPath(KeychainAccount::writeToken),
            root_ / "data" / "Dovel" / "Keychain" / "xyz.dovel.keychain" / "write-token");
  // Odd names stay one component inside their folder.
  EXPECT_EQ(DovelKeychain::itemPath("../x", "a/b"), root_ / "data/Dovel/Keychain/a%2Fb/%2E.%2Fx");
  // An empty account still yields a file name, "%", instead of naming the folder itself.
  EXPECT_EQ(DovelKeychain::itemPath("", "..")->filename(), "%");
  // A relative XDG_DATA_HOME is ignored in favour of the home folder.
  setenv("XDG_DATA_HOME", "relative", 1);
  test::ScopedEnvironment home("HOME", root_.string());
  EXPECT_EQ(supportFolderPath(), root_ / ".local/share/Dovel");
}

TEST_F(DovelKeychainTest, WritesReplaceAtomicallyWithOwnerOnlyModes) {
  // With umask 0, any mode narrower than 0666 or 0777 must come from the store's own choices.
  auto oldMask = umask(0);  // the store must not depend on a careful umask
  ASSERT_FALSE(DovelKeychain::setString("first", KeychainAccount::writeToken));
  ASSERT_FALSE(DovelKeychain::setString("second", KeychainAccount::writeToken));
  umask(oldMask);
  EXPECT_EQ(DovelKeychain::string(KeychainAccount::writeToken), "second");
  auto path = *DovelKeychain::itemPath(KeychainAccount::writeToken);
  // After two writes, only the item remains in its folder, so the replacement leaves no temporary
  // file.
  EXPECT_EQ(namesIn(path.parent_path()), std::vector<std::string>{"write-token"});
  EXPECT_EQ(modeOf(path), fs::perms::owner_read | fs::perms::owner_write);
  // Every folder from the item's folder up to, but not including, the temporary root (Keychain,
  // Dovel, data) must be 0700.
  for (auto folder = path.parent_path(); folder != root_; folder = folder.parent_path()) {
    EXPECT_EQ(modeOf(folder), fs::perms::owner_all) << folder;
  }
  // An existing, too open folder is narrowed on the next write.
  fs::permissions(path.parent_path(), fs::perms::all);
  ASSERT_FALSE(DovelKeychain::setString("third", KeychainAccount::writeToken));
  EXPECT_EQ(modeOf(path.parent_path()), fs::perms::owner_all);
}

TEST_F(DovelKeychainTest, ValuesSurviveTheProcessThatWroteThem) {
  // The child writes and ends with _exit, skipping test teardown. The parent reads only after
  // waitpid, so the value must have come from disk.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool failed = DovelKeychain::setString("from another process", KeychainAccount::relaySecret).has_value();
    _exit(failed ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(DovelKeychain::string(KeychainAccount::relaySecret), "from another process");
}

TEST_F(DovelKeychainTest, FoundMissingAndFailedAreTellable) {
  auto account = KeychainAccount::deviceId;
  // read separates failure (outer result) from absence (empty inner optional).
  auto read = DovelKeychain::read(account);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read) << "never written";

  ASSERT_FALSE(DovelKeychain::set(Bytes{0, 1, 2}, account));
  EXPECT_EQ(DovelKeychain::get(account), (Bytes{0, 1, 2}));
  // Deleting twice is allowed; the second delete meets an item that is already gone.
  DovelKeychain::delete_(account);
  DovelKeychain::delete_(account);
  EXPECT_FALSE(DovelKeychain::get(account));

  // Writing zero bytes leaves an item that reads back as missing, not as an empty value.
  ASSERT_FALSE(DovelKeychain::set(Bytes{}, account));
  read = DovelKeychain::read(account);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read) << "an empty item counts as missing";

  // An item that exists but cannot be read is a failure, not a missing item.
  auto path = *DovelKeychain::itemPath(account);
  // Swapping the file for a folder makes the item present but unreadable. read must report
  // unexpectedStatus naming the path, while get folds the failure into an empty result.
  fs::remove(path);
  fs::create_directory(path);
  read = DovelKeychain::read(account);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, KeychainError::Kind::unexpectedStatus);
  EXPECT_NE(read.error().message().find(path.string()), std::string::npos) << read.error().message();
  EXPECT_FALSE(DovelKeychain::get(account));
}

TEST_F(DovelKeychainTest, StringOrCreateNeverReplacesWhatItFailedToRead) {
  int made = 0;
  // The counter shows how often the maker runs. It must run only when the item is missing, never
  // again once the token exists.
  auto make = [&] { return "token-" + std::to_string(++made); };
  auto first = DovelKeychain::stringOrCreate(KeychainAccount::writeToken, make);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "token-1");
  EXPECT_EQ(*DovelKeychain::stringOrCreate(KeychainAccount::writeToken, make), "token-1");
  EXPECT_EQ(made, 1);

  auto path = *DovelKeychain::itemPath(KeychainAccount::writeToken);
  fs::remove(path);
  fs::create_directory(path);
  std::ofstream(path / "keep") << "x";
  // When the read fails, stringOrCreate returns the failure without calling the maker or touching
  // the unreadable item.
  EXPECT_FALSE(DovelKeychain::stringOrCreate(KeychainAccount::writeToken, make));
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(fs::exists(path / "keep"));
}

TEST_F(DovelKeychainTest, AFailedWriteKeepsThePreviousValue) {
  ASSERT_FALSE(DovelKeychain::setString("old", KeychainAccount::writeToken));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file size limit makes the write itself fail, even for root.
    std::signal(SIGXFSZ, SIG_IGN);
    // The 8-byte limit is smaller than the 100-byte value. The error must carry errno EFBIG in
    // status.
    rlimit limit{8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto error = DovelKeychain::setString(std::string(100, 'n'), KeychainAccount::writeToken);
    _exit(error && error->status == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(DovelKeychain::string(KeychainAccount::writeToken), "old");
  auto path = *DovelKeychain::itemPath(KeychainAccount::writeToken);
  // After the failed write, the old value still reads back and no partial or temporary file
  // remains.
  EXPECT_EQ(namesIn(path.parent_path()), std::vector<std::string>{"write-token"}) << "no temporary file left";
}

TEST_F(DovelKeychainTest, TextAndValuesThatDoNotDecodeReadAsMissing) {
  // setCodable writes the record's JSON as text in field order, so string() sees the same
  // document.
  ASSERT_FALSE(DovelKeychain::setCodable(Sample{"clock", 2.5}, KeychainAccount::certificate));
  EXPECT_EQ(DovelKeychain::string(KeychainAccount::certificate), R"({"name":"clock","size":2.5})");
  auto sample = DovelKeychain::codable<Sample>(KeychainAccount::certificate);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->name, "clock");
  EXPECT_EQ(sample->size, 2.5);

  // Bytes that are not UTF-8 read back as a missing string, not as a failure.
  ASSERT_FALSE(DovelKeychain::set(Bytes{0xff, 0xfe}, KeychainAccount::certificate));
  auto text = DovelKeychain::readString(KeychainAccount::certificate);
  ASSERT_TRUE(text);
  EXPECT_FALSE(*text);
  // JSON lacking the required "size" member reads back as a missing record, not as a failure.
  ASSERT_FALSE(DovelKeychain::setString(R"({"name":"clock"})", KeychainAccount::certificate));
  auto value = DovelKeychain::readCodable<Sample>(KeychainAccount::certificate);
  ASSERT_TRUE(value);
  EXPECT_FALSE(*value);

  // A NaN member cannot be encoded. The call reports encodingFailed and leaves the stored item
  // untouched.
  auto error = DovelKeychain::setCodable(Sample{"x", std::nan("")}, KeychainAccount::certificate);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, KeychainError::Kind::encodingFailed);
  EXPECT_EQ(DovelKeychain::string(KeychainAccount::certificate), R"({"name":"clock"})") << "nothing written";
}

}  // namespace
}  // namespace dovel
