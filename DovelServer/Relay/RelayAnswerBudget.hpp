#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace dovel {

// The bytes of relayed answers that the hub holds across all its streams:
// read from the local listener and not yet written to the relay. A stream
// reads ahead of its link only with a grant from here; refused, it sends
// what it holds and waits its turn, so the sum never passes the limit
// however many streams a slow or silent relay keeps open.
// Thread-safe; outlives every grant it gave.
class RelayAnswerBudget {
 public:
  // Bytes held until it is destroyed. Move-only.
  class Grant {
   public:
    Grant(Grant&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Grant& operator=(Grant&& other) noexcept;
    Grant(const Grant&) = delete;
    Grant& operator=(const Grant&) = delete;
    ~Grant();

   private:
    friend class RelayAnswerBudget;
    Grant(RelayAnswerBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    RelayAnswerBudget* budget_;
    std::size_t bytes_;
  };

  explicit RelayAnswerBudget(std::size_t limit) : limit_(limit) {}

  // `bytes` (at most the limit) at once when they fit and nobody waits
  // before; nothing otherwise.
  std::optional<Grant> tryTake(std::size_t bytes);
  // Waits its turn, first come first served, until `bytes` (at most the
  // limit) fit; nothing once `stop` is requested first.
  std::optional<Grant> take(std::size_t bytes, std::stop_token stop);

  [[nodiscard]] std::size_t limit() const { return limit_; }
  [[nodiscard]] std::size_t held();
  // The most held at once so far.
  [[nodiscard]] std::size_t peak();

 private:
  void release(std::size_t bytes);
  Grant grantLocked(std::size_t bytes);  // requires mutex_

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // State below is protected by mutex_.
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
  std::uint64_t nextTicket_ = 0;
  std::deque<std::uint64_t> waiting_;  // tickets, in the order they came
};

}  // namespace dovel
