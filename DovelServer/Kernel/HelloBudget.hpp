#pragma once

// Kernel-internal: how many ClientHello bytes the connections of one server
// may have announced and not sent yet, all together.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace dovel::kernel {

// A hello that is not whole yet waits in the socket, where the system holds
// its bytes in TCP memory shared by the whole host; a peer may announce up to
// 128 KiB and stall. The hellos being put together claim what they announced
// from one budget; a claim that does not fit makes room by cutting the
// claims that have waited longest, which an honest hello, whole within
// milliseconds, never is for long. Thread-safe; one mutex.
class HelloBudget {
 public:
  // One hello being put together.
  struct Claim {
    std::function<void()> cut;  // ends the hello's wait: on any thread, without the lock
    // Protected by the budget's mutex.
    std::size_t bytes = 0;
    bool listed = false;  // in claims_, at `at`
    std::list<std::shared_ptr<Claim>>::iterator at;
  };

  explicit HelloBudget(std::size_t bytes);

  // Raises `claim` to `bytes`, cutting the oldest other claims while they do
  // not fit; false (and the claim released) when `bytes` alone exceed the budget.
  bool raise(const std::shared_ptr<Claim>& claim, std::size_t bytes);
  // The hello is whole, or its wait ended.
  void release(Claim& claim);

  // For tests: the bytes claimed now.
  std::size_t claimed() const;

 private:
  void releaseLocked(Claim& claim);

  const std::size_t budget_;
  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  std::size_t claimed_ = 0;
  std::list<std::shared_ptr<Claim>> claims_;  // oldest first
};

}  // namespace dovel::kernel
