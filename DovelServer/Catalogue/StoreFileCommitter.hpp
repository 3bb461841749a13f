#pragma once

// Group commit for one whole-file store: each change hands over the file's
// new contents and gets a number; a writer thread writes the latest
// contents, and each waiter is answered once a write that includes its
// change has finished. Changes that arrive while a write is under way share
// the next one, so one flush serves them all.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace dovel {

// Thread-safe. The writer thread runs from construction to destruction; the
// destructor writes what is still pending and answers every waiter first.
class StoreFileCommitter {
 public:
  // Writes the whole file; failures are the writer's to handle (the next
  // change's write carries everything).
  using Write = std::function<void(std::string_view contents)>;

  explicit StoreFileCommitter(Write write);
  ~StoreFileCommitter();
  StoreFileCommitter(const StoreFileCommitter&) = delete;
  StoreFileCommitter& operator=(const StoreFileCommitter&) = delete;

  // Hands over the file's contents after a change and returns the change's
  // number; nothing means the contents could not be produced (the pending
  // ones stay). Call it while the change is still guarded, so that numbers
  // and contents follow the order of the changes.
  std::uint64_t changed(std::optional<std::string> contents);
  // Calls `done` once a write that includes change `change` has finished:
  // on the writer thread, or at once when that write is done already.
  void whenWritten(std::uint64_t change, std::function<void()> done);
  // Blocks until whenWritten would call its callback. Never needs the
  // caller's locks, so it may be called under them.
  void waitWritten(std::uint64_t change);

 private:
  void run();

  const Write write_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::condition_variable wake_;
  std::optional<std::string> pending_;  // the newest contents not yet taken by a write
  std::uint64_t changes_ = 0;           // the last number handed out
  std::uint64_t written_ = 0;           // every change up to this one is in a finished write
  std::multimap<std::uint64_t, std::function<void()>> waiters_;
  bool stopping_ = false;
  // Last, so that it starts after everything above exists.
  std::thread writer_;
};

}  // namespace dovel
