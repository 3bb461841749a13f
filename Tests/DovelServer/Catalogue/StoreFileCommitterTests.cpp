#include "DovelServer/Catalogue/StoreFileCommitter.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace dovel {
namespace {

// Records every write; the first one can be held back to let changes pile
// up behind a write under way.
struct Disk {
  std::mutex mutex;
  std::vector<std::string> writes;
  std::promise<void> firstWriteStarted;
  std::shared_future<void> releaseFirstWrite;

  void write(std::string_view text) {
    std::unique_lock lock(mutex);
    const bool first = writes.empty();
    writes.emplace_back(text);
    lock.unlock();
    if (first) {
      firstWriteStarted.set_value();
      releaseFirstWrite.wait();
    }
  }
  std::string last() {
    std::lock_guard lock(mutex);
    return writes.empty() ? "" : writes.back();
  }
};

TEST(StoreFileCommitter, ChangesArrivingDuringAWriteShareTheNextOne) {
  Disk disk;
  std::promise<void> release;
  disk.releaseFirstWrite = release.get_future().share();
  StoreFileCommitter committer([&disk](std::string_view text) { disk.write(text); });

  std::vector<std::string> seen(6);
  std::vector<std::promise<void>> answered(seen.size());
  // Each waiter must find its own change, or a later one, written.
  auto change = [&](std::size_t slot) {
    auto number = committer.changed(std::to_string(slot + 1));
    committer.whenWritten(number, [&, slot] {
      seen[slot] = disk.last();
      answered[slot].set_value();
    });
  };
  change(0);
  disk.firstWriteStarted.get_future().wait();
  for (std::size_t slot = 1; slot < seen.size(); ++slot) change(slot);
  release.set_value();
  for (auto& done : answered) done.get_future().wait();

  EXPECT_EQ(seen[0], "1");
  for (std::size_t slot = 1; slot < seen.size(); ++slot) EXPECT_EQ(seen[slot], "6") << slot;
  EXPECT_EQ(disk.writes, (std::vector<std::string>{"1", "6"}));  // five changes, one write
  // Contents that could not be produced keep the pending ones; the number
  // is still answered.
  auto before = committer.changed("7");
  committer.waitWritten(committer.changed(std::nullopt));
  committer.waitWritten(before);  // long done: returns at once
  EXPECT_EQ(disk.last(), "7");
}

TEST(StoreFileCommitter, PendingChangesAreWrittenBeforeItStops) {
  Disk disk;
  std::promise<void> release;
  disk.releaseFirstWrite = release.get_future().share();
  release.set_value();
  {
    StoreFileCommitter committer([&disk](std::string_view text) { disk.write(text); });
    for (int i = 1; i <= 100; ++i) committer.changed(std::to_string(i));
  }
  EXPECT_EQ(disk.last(), "100");
}

}  // namespace
}  // namespace dovel
