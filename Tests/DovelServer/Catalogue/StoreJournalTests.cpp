#include "DovelServer/Catalogue/StoreJournal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using namespace std::chrono_literals;

// A journal holding "folded" and then "kept", and the end of "folded", as a
// fold that wrote the whole file up to there finds it. Syncs run `onSync`
// while it is set.
struct FoldedJournal {
  FoldedJournal() {
    EXPECT_FALSE(journal.append("folded"));
    foldEnd = journal.size();
    EXPECT_FALSE(journal.append("kept"));
  }

  std::vector<std::string> entries() {
    std::vector<std::string> texts;
    for (const auto& entry : journal.read().entries) texts.push_back(entry.text);
    return texts;
  }

  bool onlyTheJournalInItsFolder() const {
    return std::distance(std::filesystem::directory_iterator(folder.path()), {}) == 1;
  }

  test::TemporaryFolder folder;
  std::function<int(int fd)> onSync;
  StoreJournal journal{folder.path() / "widgets.journal",
                       [this](int fd) { return onSync ? onSync(fd) : ::fdatasync(fd); }};
  std::uintmax_t foldEnd = 0;
};

// A change waits for no copy of what a fold keeps: appends made while the
// kept entries are copied finish then, and are kept too.
TEST(StoreJournalDrop, AppendsGoOnWhileTheKeptEntriesAreCopied) {
  FoldedJournal folded;
  const auto dropping = std::this_thread::get_id();
  std::vector<std::future<std::optional<StoreFileError>>> appends;
  std::vector<bool> finishedDuringTheCopy;
  folded.onSync = [&](int fd) {
    if (std::this_thread::get_id() == dropping && appends.size() < 2) {
      const auto text = "during " + std::to_string(appends.size() + 1);
      appends.push_back(std::async(std::launch::async, [&folded, text] { return folded.journal.append(text); }));
      finishedDuringTheCopy.push_back(appends.back().wait_for(30s) == std::future_status::ready);
    }
    return ::fdatasync(fd);
  };
  EXPECT_FALSE(folded.journal.dropUpTo(folded.foldEnd));
  EXPECT_EQ(finishedDuringTheCopy, (std::vector<bool>{true, true}));
  for (auto& append : appends) EXPECT_FALSE(append.get());
  folded.onSync = nullptr;
  EXPECT_EQ(folded.entries(), (std::vector<std::string>{"kept", "during 1", "during 2"}));
  EXPECT_TRUE(folded.onlyTheJournalInItsFolder());
}

// A copy that cannot reach the disk drops nothing, and leaves no file.
TEST(StoreJournalDrop, ACopyThatFailsLeavesTheJournalWhole) {
  FoldedJournal folded;
  folded.onSync = [](int) {
    errno = EIO;
    return -1;
  };
  EXPECT_TRUE(folded.journal.dropUpTo(folded.foldEnd));
  folded.onSync = nullptr;
  EXPECT_EQ(folded.entries(), (std::vector<std::string>{"folded", "kept"}));
  EXPECT_TRUE(folded.onlyTheJournalInItsFolder());
  EXPECT_FALSE(folded.journal.append("next"));
  EXPECT_EQ(folded.entries(), (std::vector<std::string>{"folded", "kept", "next"}));
}

}  // namespace
}  // namespace dovel
