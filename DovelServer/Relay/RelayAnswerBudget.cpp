/*
 * Hands out shares of four pools (bytes, reads, paced, link turns) as move-only Grants and takes
 * them back when a Grant dies. A wait queues a ticketed Waiter in its pool, then sleeps on the one
 * condition variable shared by every pool, so each give-back or departure wakes every waiter to
 * test its turn again. grantLocked adds to the pool and, for reads, to the device's count; release
 * undoes both and stamps lastGivenBack_, which moves every patient wait's deadline.
 */
#include "DovelServer/Relay/RelayAnswerBudget.hpp"

#include <algorithm>

namespace dovel {

// Gives back what this grant held before taking over the other's; the other's owner_ is cleared so
// only one release follows.
RelayAnswerBudget::Grant& RelayAnswerBudget::Grant::operator=(Grant&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->release(pool_, amount_, device_);
    owner_ = other.owner_;
    pool_ = other.pool_;
    amount_ = other.amount_;
    device_ = std::move(other.device_);
    other.owner_ = nullptr;
  }
  return *this;
}

RelayAnswerBudget::Grant::~Grant() {
  if (owner_) owner_->release(pool_, amount_, device_);
}

// A read share is (reads - 1) / 2, at least 1: with 7 reads, two devices holding 3 each leave 1
// for a third; the other pools keep perDevice equal to their limit.
RelayAnswerBudget::RelayAnswerBudget(Limits limits)
    : limits_(limits),
      bytes_{limits.bytes},
      reads_{.limit = limits.reads, .perDevice = std::max<std::size_t>((limits.reads - 1) / 2, 1)},
      paced_{limits.paced},
      linkTurns_{limits.linkTurns} {}

RelayAnswerBudget::Grant RelayAnswerBudget::grantLocked(Pool& pool, std::size_t amount, std::string device) {
  pool.held += amount;
  pool.peak = std::max(pool.peak, pool.held);
  // Only named devices are counted, so heldBy never gets an empty key.
  if (!device.empty()) ++pool.heldBy[device];
  return Grant(this, &pool, amount, std::move(device));
}

bool RelayAnswerBudget::holdsShareLocked(const Pool& pool, const std::string& device) {
  // Non-read waits carry no device and never count as holding a share.
  if (device.empty()) return false;
  auto found = pool.heldBy.find(device);
  return found != pool.heldBy.end() && found->second >= pool.perDevice;
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::tryTakeLocked(Pool& pool, std::size_t amount) {
  // Refuses while anyone waits, so the quick path never passes the queue.
  if (!pool.waiting.empty() || pool.held + amount > pool.limit) return std::nullopt;
  return grantLocked(pool, amount);
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::take(Pool& pool, std::size_t amount,
                                                                const std::string& device, std::stop_token stop,
                                                                Patience patience) {
  // An amount over the limit is cut to it, so it can still fit once the pool is empty: 40 MiB
  // against a 32 MiB pool takes 32 MiB.
  amount = std::min(amount, pool.limit);
  std::unique_lock lock(mutex_);
  const auto ticket = pool.nextTicket++;
  pool.waiting.push_back({ticket, device});
  // First among those that may take now: a wait of a device that holds its
  // share stands before nobody.
  const auto turn = [&] {
    // Waiters ahead whose device holds its share are passed over; any other waiter ahead blocks
    // this one.
    if (pool.held + amount > pool.limit || holdsShareLocked(pool, device)) return false;
    for (const auto& waiter : pool.waiting) {
      if (waiter.ticket == ticket) return true;
      if (!holdsShareLocked(pool, waiter.device)) return false;
    }
    return false;
  };
  bool fits = false;
  if (!patience) {
    fits = changed_.wait(lock, stop, turn);
  } else {
    const auto since = std::chrono::steady_clock::now();
    // Each give-back moves the end of the wait.
    while (!fits && !stop.stop_requested()) {
      // With patience 500 ms, a start at 0 ms and a give-back at 300 ms, the wait lasts until 800
      // ms.
      const auto until = std::max(since, lastGivenBack_) + *patience;
      if (std::chrono::steady_clock::now() >= until) break;
      fits = changed_.wait_until(lock, stop, until, turn);
    }
  }
  // The entry is removed whether or not the grant came; the lock has been held since it was
  // pushed, so find always reaches it.
  pool.waiting.erase(std::find_if(pool.waiting.begin(), pool.waiting.end(),
                                  [&](const Waiter& waiter) { return waiter.ticket == ticket; }));
  // The next in line may fit now, or be first now that this one gave up.
  changed_.notify_all();
  if (!fits) return std::nullopt;
  return grantLocked(pool, amount, device);
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::tryTakeBytes(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  return tryTakeLocked(bytes_, std::min(bytes, bytes_.limit));
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::takeBytes(std::size_t bytes, std::stop_token stop,
                                                                     Patience patience) {
  return take(bytes_, bytes, {}, std::move(stop), patience);
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::startRead(const std::string& device, std::stop_token stop,
                                                                     Patience patience) {
  return take(reads_, 1, device, std::move(stop), patience);
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::pace(std::stop_token stop, Patience patience) {
  return take(paced_, 1, {}, std::move(stop), patience);
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::tryPace() {
  std::lock_guard lock(mutex_);
  return tryTakeLocked(paced_, 1);
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::takeLinkTurn(std::stop_token stop) {
  return take(linkTurns_, 1, {}, std::move(stop), std::nullopt);
}

std::size_t RelayAnswerBudget::heldBytes() {
  std::lock_guard lock(mutex_);
  return bytes_.held;
}

std::size_t RelayAnswerBudget::peakBytes() {
  std::lock_guard lock(mutex_);
  return bytes_.peak;
}

std::size_t RelayAnswerBudget::readsPerDevice() {
  std::lock_guard lock(mutex_);
  return reads_.perDevice;
}

std::size_t RelayAnswerBudget::readsWaiting() {
  std::lock_guard lock(mutex_);
  return reads_.waiting.size();
}

void RelayAnswerBudget::release(Pool* pool, std::size_t amount, const std::string& device) {
  {
    std::lock_guard lock(mutex_);
    pool->held -= amount;
    // Erasing at zero keeps heldBy free of zero counts, which holdsShareLocked relies on.
    if (auto found = pool->heldBy.find(device); found != pool->heldBy.end() && --found->second == 0) {
      pool->heldBy.erase(found);
    }
    lastGivenBack_ = std::chrono::steady_clock::now();
  }
  // Notified after unlocking, so woken waiters can take the mutex at once.
  changed_.notify_all();
}

}  // namespace dovel
