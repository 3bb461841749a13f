#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DovelKit/Config/AtomicFile.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

// The sizes of the files synced while a test watches, in order, as the
// C library's fsync and fdatasync below see them.
std::atomic<bool> watchingSyncs = false;
std::mutex syncedSizesMutex;
std::vector<off_t> syncedSizes;

void noteSync(int fd) {
  struct stat status {};
  if (!watchingSyncs || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  std::lock_guard lock(syncedSizesMutex);
  syncedSizes.push_back(status.st_size);
}

}  // namespace
}  // namespace dovel::test

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  dovel::test::noteSync(fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  dovel::test::noteSync(fd);
  return real(fd);
}

namespace dovel::test {
namespace {

// Another file's sync may wait for whatever this one has written and not
// synced: a large file goes to disk at most a mebibyte at a time.
TEST(AtomicFileSyncs, ALargeFileReachesTheDiskAPieceAtATime) {
  constexpr off_t mebibyte = 1 << 20;
  TemporaryFolder folder;
  const std::string large(static_cast<std::size_t>(5 * mebibyte + 123), 'x');
  watchingSyncs = true;
  const auto failed = writeFileAtomically(folder.path() / "large.json", large, {});
  watchingSyncs = false;
  ASSERT_FALSE(failed);
  std::lock_guard lock(syncedSizesMutex);
  ASSERT_FALSE(syncedSizes.empty());
  EXPECT_EQ(syncedSizes.back(), static_cast<off_t>(large.size()));
  off_t synced = 0;
  for (const off_t size : syncedSizes) {
    EXPECT_LE(size - synced, mebibyte) << "unsynced when it reached " << size;
    synced = size;
  }
}

}  // namespace
}  // namespace dovel::test
