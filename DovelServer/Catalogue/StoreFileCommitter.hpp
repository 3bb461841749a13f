#pragma once

// Group commit for one whole-file store: each change hands over the file's
// new contents and how to answer its caller; a writer thread writes the
// latest contents, and each change is answered once a write that includes
// it has finished, or has failed. Changes that arrive while a write is under
// way share the next one, so one flush serves them all.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "DovelServer/Catalogue/StoreChange.hpp"

namespace dovel {

// Thread-safe. The writer thread runs from construction to destruction; the
// destructor writes what is still pending and answers every change first.
class StoreFileCommitter {
 public:
  // Writes the whole file; the failure when it could not (the writer logs why).
  using Write = std::function<StoreChange(std::string_view contents)>;
  // Runs on the writer thread after a failed write, before any change is
  // answered and without the committer's lock. The owner takes the lock
  // that guards its changes, calls abandonUnwritten and puts back what it
  // returns, so that memory holds what the file holds.
  using Failed = std::function<void(StoreFileCommitter& committer)>;
  // Answers one change: done once it is on disk, else the failed write's failure.
  using Done = std::function<void(StoreChange written)>;

  // Changes not yet on disk after a failed write: those numbered above
  // `after` up to `upTo`.
  struct Unwritten {
    std::uint64_t after = 0;
    std::uint64_t upTo = 0;
  };

  StoreFileCommitter(Write write, Failed failed);
  ~StoreFileCommitter();
  StoreFileCommitter(const StoreFileCommitter&) = delete;
  StoreFileCommitter& operator=(const StoreFileCommitter&) = delete;

  // Hands over the file's contents after a change and returns its number;
  // `done` is called on the writer thread once the change is settled. Call
  // it while the change is still guarded, so that numbers and contents
  // follow the order of the changes.
  std::uint64_t changed(std::string contents, Done done);
  // Every change numbered up to this one has been answered or is about to be.
  std::uint64_t settled();
  // For Failed only: drops the contents not yet written and fails every
  // change handed over so far, since each one's contents build on the
  // failed ones.
  Unwritten abandonUnwritten();

 private:
  void run();

  const Write write_;
  const Failed failed_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::condition_variable wake_;
  std::optional<std::string> pending_;  // the newest contents not yet taken by a write
  std::uint64_t changes_ = 0;           // the last number handed out
  std::uint64_t settled_ = 0;           // every change up to this one is written or failed
  std::uint64_t abandonedUpTo_ = 0;     // the last change a failed write took down with it
  std::multimap<std::uint64_t, Done> waiters_;
  bool stopping_ = false;
  // Last, so that it starts after everything above exists.
  std::thread writer_;
};

}  // namespace dovel
