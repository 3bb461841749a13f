#pragma once

// Kernel-internal: how many TLS handshakes hold OpenSSL's state at once,
// across every loop of one server.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace dovel::kernel {

// A handshake in progress holds some 40 KB (OpenSSL's connection, its
// handshake buffer and key exchange); beyond `limit` of them, new ones wait
// in turn for a place, so that a storm of peers that start a handshake and
// stall cannot take the memory with them. Thread-safe; one mutex.
class HandshakeSlots {
 public:
  // A place asked for; `wake` runs, on any thread, once it is granted.
  struct Ticket {
    std::function<void()> wake;
    bool granted = false;  // protected by the slots' mutex
  };

  explicit HandshakeSlots(std::size_t limit) : limit_(limit) {}

  // True when a place was free and is now taken.
  bool tryTake();
  // Queues `ticket` for the next place that is given back.
  void wait(const std::shared_ptr<Ticket>& ticket);
  // Ends a wait: true when the ticket was granted a place meanwhile (the
  // caller then holds it), false when it is taken out of the queue instead.
  bool settle(const std::shared_ptr<Ticket>& ticket);
  // Gives a place back: to the first waiting ticket, if any.
  void giveBack();

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::size_t taken_ = 0;
  std::deque<std::shared_ptr<Ticket>> waiting_;
};

}  // namespace dovel::kernel
