#include "DovelServer/Catalogue/StoreFileCommitter.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace dovel {
namespace {

// Records every write; the first one can be held back to let changes pile
// up behind a write under way, and writes can be made to fail as a full
// disk does.
struct Disk {
  std::mutex mutex;
  std::vector<std::string> writes;
  std::promise<void> firstWriteStarted;
  std::shared_future<void> releaseFirstWrite;
  bool failing = false;

  StoreChange write(std::string_view text) {
    std::unique_lock lock(mutex);
    const bool first = writes.empty();
    writes.emplace_back(text);
    const bool fails = failing;
    lock.unlock();
    if (first) {
      firstWriteStarted.set_value();
      releaseFirstWrite.wait();
    }
    return fails ? StoreChange{StoreFailure::diskFull} : StoreChange{};
  }
  std::string last() {
    std::lock_guard lock(mutex);
    return writes.empty() ? "" : writes.back();
  }
};

// Waits for each change's answer.
struct Answers {
  std::vector<std::promise<StoreChange>> promises;
  std::vector<std::future<StoreChange>> futures;

  explicit Answers(std::size_t count) : promises(count) {
    for (auto& promise : promises) futures.push_back(promise.get_future());
  }
  StoreFileCommitter::Done slot(std::size_t i) {
    return [this, i](StoreChange written) { promises[i].set_value(written); };
  }
};

TEST(StoreFileCommitter, ChangesArrivingDuringAWriteShareTheNextOne) {
  Disk disk;
  std::promise<void> release;
  disk.releaseFirstWrite = release.get_future().share();
  StoreFileCommitter committer([&disk](std::string_view text) { return disk.write(text); }, {});

  std::vector<std::string> seen(6);
  std::vector<std::promise<void>> answered(seen.size());
  // Each change must find its own contents, or later ones, written.
  auto change = [&](std::size_t slot) {
    committer.changed(std::to_string(slot + 1), [&, slot](StoreChange written) {
      EXPECT_TRUE(written);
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
  EXPECT_EQ(committer.settled(), 6u);
}

// A failed write fails its changes and, once the owner abandons them, every
// change queued behind it, whose contents build on the failed ones, each
// with the write's failure; the next change is written again.
TEST(StoreFileCommitter, AFailedWriteFailsEveryChangeNotYetWritten) {
  Disk disk;
  disk.failing = true;
  std::promise<void> release;
  disk.releaseFirstWrite = release.get_future().share();
  std::vector<StoreFileCommitter::Unwritten> abandoned;
  StoreFileCommitter committer([&disk](std::string_view text) { return disk.write(text); },
                               [&](StoreFileCommitter& self) { abandoned.push_back(self.abandonUnwritten()); });
  Answers answers(4);
  committer.changed("1", answers.slot(0));
  disk.firstWriteStarted.get_future().wait();
  committer.changed("2", answers.slot(1));
  committer.changed("3", answers.slot(2));
  release.set_value();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers.futures[i].get(), StoreChange{StoreFailure::diskFull}) << i;
  ASSERT_EQ(abandoned.size(), 1u);
  EXPECT_EQ(abandoned[0].after, 0u);
  EXPECT_EQ(abandoned[0].upTo, 3u);
  EXPECT_EQ(disk.writes, (std::vector<std::string>{"1"}));  // "2" and "3" were dropped

  {
    std::lock_guard lock(disk.mutex);
    disk.failing = false;
  }
  committer.changed("4", answers.slot(3));
  EXPECT_TRUE(answers.futures[3].get().done());
  EXPECT_EQ(disk.last(), "4");
}

TEST(StoreFileCommitter, PendingChangesAreWrittenBeforeItStops) {
  Disk disk;
  std::promise<void> release;
  disk.releaseFirstWrite = release.get_future().share();
  release.set_value();
  {
    StoreFileCommitter committer([&disk](std::string_view text) { return disk.write(text); }, {});
    for (int i = 1; i <= 100; ++i) committer.changed(std::to_string(i), [](StoreChange) {});
  }
  EXPECT_EQ(disk.last(), "100");
}

}  // namespace
}  // namespace dovel
