#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace dovel {

// What relayed answers may hold on the hub at once, across all the uplink's
// streams, so that a slow or silent relay costs a bounded amount of memory
// however many streams it keeps open:
// - bytes: read from the local listener and not yet written to the relay.
//   A stream reads ahead of its link only with a grant of them.
// - reads: local answers being read at once. The listener makes an answer
//   whole before it writes it, so each open read may cost a whole answer;
//   a read holds its answer's first piece itself, past the bytes.
//   One device holds at most a share of them that leaves, beside a second
//   device's share, a read for a third device's request, and its waits
//   never stand before another device's while it holds that many.
// - paced: answers read only as the link takes them, past the bytes; each
//   keeps its local answer open on the listener meanwhile.
// - link turns: pieces of answers handed to the link at once. They take
//   turns, so that a short answer or an event waits behind one piece, not
//   behind a piece of every answer under way.
// Waits are first come first served. A wait that may give up does so only
// once nothing was given back to any pool for its patience: bytes leaving
// the link, as much as an answer ending, show that the budget moves.
// Thread-safe; outlives every grant.
class RelayAnswerBudget {
  struct Pool;

 public:
  // How long a wait goes on while nothing is given back to its pool.
  using Patience = std::optional<std::chrono::milliseconds>;
  struct Limits {
    std::size_t bytes = std::size_t{32} << 20;
    std::size_t reads = 7;
    std::size_t paced = 2;
    std::size_t linkTurns = 1;
  };

  // A share held until it is destroyed. Move-only.
  class Grant {
   public:
    Grant(Grant&& other) noexcept
        : owner_(other.owner_), pool_(other.pool_), amount_(other.amount_), device_(std::move(other.device_)) {
      other.owner_ = nullptr;
    }
    Grant& operator=(Grant&& other) noexcept;
    Grant(const Grant&) = delete;
    Grant& operator=(const Grant&) = delete;
    ~Grant();

   private:
    friend class RelayAnswerBudget;
    Grant(RelayAnswerBudget* owner, Pool* pool, std::size_t amount, std::string device)
        : owner_(owner), pool_(pool), amount_(amount), device_(std::move(device)) {}
    RelayAnswerBudget* owner_;
    Pool* pool_;
    std::size_t amount_;
    std::string device_;  // a read's; empty otherwise
  };

  explicit RelayAnswerBudget(Limits limits);

  // `bytes` (at most the limit) at once when they fit and nobody waits
  // before; nothing otherwise.
  std::optional<Grant> tryTakeBytes(std::size_t bytes);
  // Waits its turn until `bytes` (at most the limit) fit; nothing once
  // `stop` is requested, or once nothing was given back to the budget for
  // `patience` (nothing moves), first.
  std::optional<Grant> takeBytes(std::size_t bytes, std::stop_token stop, Patience patience = {});
  // Waits its turn for a local read of `device`'s, the same way.
  std::optional<Grant> startRead(const std::string& device, std::stop_token stop, Patience patience);
  // Waits its turn to be paced, the same way.
  std::optional<Grant> pace(std::stop_token stop, Patience patience);
  // A place among the paced at once when one is free and nobody waits
  // before; nothing otherwise.
  std::optional<Grant> tryPace();
  // Waits its turn to hand a piece to the link; nothing once `stop` is
  // requested. A link that stops taking pieces is dropped by its write
  // time-out, which stops every stream that waits.
  std::optional<Grant> takeLinkTurn(std::stop_token stop);

  [[nodiscard]] const Limits& limits() const { return limits_; }
  // Bytes held right now, and at most so far.
  [[nodiscard]] std::size_t heldBytes();
  [[nodiscard]] std::size_t peakBytes();
  // The most reads one device holds at once.
  [[nodiscard]] std::size_t readsPerDevice();
  // Waits for a read right now.
  [[nodiscard]] std::size_t readsWaiting();

 private:
  struct Waiter {
    std::uint64_t ticket;
    std::string device;  // empty: held to no share
  };
  struct Pool {
    std::size_t limit;
    std::size_t held = 0;
    std::size_t peak = 0;
    std::uint64_t nextTicket = 0;
    std::deque<Waiter> waiting;  // in the order they came
    std::size_t perDevice = limit;
    std::map<std::string, std::size_t> heldBy;  // no zeros
  };
  std::optional<Grant> tryTakeLocked(Pool& pool, std::size_t amount);  // requires mutex_
  std::optional<Grant> take(Pool& pool, std::size_t amount, const std::string& device, std::stop_token stop,
                            Patience patience);
  // Whether `device` holds its share of `pool`.
  static bool holdsShareLocked(const Pool& pool, const std::string& device);   // requires mutex_
  Grant grantLocked(Pool& pool, std::size_t amount, std::string device = {});  // requires mutex_
  void release(Pool* pool, std::size_t amount, const std::string& device);

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // State below is protected by mutex_.
  Pool bytes_;
  Pool reads_;
  Pool paced_;
  Pool linkTurns_;
  std::chrono::steady_clock::time_point lastGivenBack_{};  // to any pool
};

}  // namespace dovel
