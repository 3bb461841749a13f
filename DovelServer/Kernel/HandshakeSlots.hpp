#pragma once

// Kernel-internal: how many TLS handshakes hold OpenSSL's state at once,
// across every loop of one server, and how many of them one remote address
// may hold.

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace dovel::kernel {

// A handshake in progress holds some 48 KB (OpenSSL's connection, its
// handshake buffer and key exchange), one place; a big ClientHello stays in
// OpenSSL's buffers as long, about one and a half times its size, and its
// handshake takes as many places as that costs (placesFor). Beyond `limit` places, new
// handshakes wait, so that a storm of peers that start a handshake and
// stall cannot take the memory with them. One address holds at most
// `perAddress` places, so that a few hosts cannot take them all from the
// others; its further handshakes wait in its own line, and the lines take
// free places in turn. While every place is taken and tickets wait, each
// holder is pressed once, so that holds that are not finishing end sooner
// and the lines move. Thread-safe; one mutex.
class HandshakeSlots {
 public:
  // A place asked for by one connection.
  struct Ticket {
    std::string address;         // the peer's, whose share the place counts against
    std::size_t places = 1;      // what the handshake costs (placesFor), at most `perAddress`
    std::function<void()> wake;  // runs once a waiting ticket is granted: on any thread, without the lock
    // Runs at most once while the ticket holds a place, once every place is
    // taken and tickets wait (at once when it is granted so): on any thread,
    // without the lock.
    std::function<void()> press;
    // Protected by the slots' mutex.
    bool granted = false;
    bool unpressed = false;  // a holder in unpressed_, at `unpressedAt`
    std::list<std::shared_ptr<Ticket>>::iterator unpressedAt;
  };

  // Both are at least 1; `perAddress` at most `limit`.
  HandshakeSlots(std::size_t limit, std::size_t perAddress);

  // The places a handshake whose ClientHello has `helloBytes` costs.
  static std::size_t placesFor(std::size_t helloBytes);

  // Takes a place for `ticket` when one is free to its address, or else
  // queues it in its address's line, under one lock: true when taken.
  bool take(const std::shared_ptr<Ticket>& ticket);
  // Ends a wait: true when the ticket was granted a place meanwhile (the
  // caller then holds it), false when it is taken out of its line instead.
  bool settle(const std::shared_ptr<Ticket>& ticket);
  // Gives back the place `ticket` holds: to the next line whose address
  // may take one, if any.
  void giveBack(Ticket& ticket);

  // For tests: places held (by cost), and tickets waiting.
  std::size_t taken() const;
  std::size_t waiting() const;

 private:
  struct Address {
    std::size_t held = 0;
    std::deque<std::shared_ptr<Ticket>> line;
    std::list<std::string>::iterator turn;  // in turns_ while the line is not empty
  };

  // The first line whose address's share lets its next ticket take places.
  std::list<std::string>::iterator nextTurnLocked();
  bool fitsLocked(const Address& address, const Ticket& ticket) const;
  // Grants free places to waiting lines in turn; the tickets to wake.
  std::vector<std::shared_ptr<Ticket>> grantLocked();
  // `ticket` now holds a place; it waits to be pressed.
  void holdLocked(const std::shared_ptr<Ticket>& ticket);
  void forgetHolderLocked(Ticket& ticket);
  // The holders to press now: all not pressed yet, once every place is
  // taken and tickets wait, or the next line waits for free places.
  std::vector<std::shared_ptr<Ticket>> pressLocked();
  static void press(const std::vector<std::shared_ptr<Ticket>>& pressed);
  void forgetIfIdleLocked(std::unordered_map<std::string, Address>::iterator found);

  const std::size_t limit_;
  const std::size_t perAddress_;
  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  std::size_t taken_ = 0;
  std::size_t waiting_ = 0;
  std::unordered_map<std::string, Address> addresses_;  // those that hold a place or wait
  std::list<std::string> turns_;                        // addresses whose line waits, next first
  std::list<std::shared_ptr<Ticket>> unpressed_;        // holders not pressed yet
};

}  // namespace dovel::kernel
