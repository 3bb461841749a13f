#pragma once

// Kernel-internal: how many ClientHello bytes the connections of one server
// may have announced, all together, while their hellos are put together,
// and whose hellos give way beyond that.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace dovel::kernel {

// A hello that is not whole yet waits in the socket, where the system holds
// its bytes in TCP memory shared by the whole host; a peer may announce up to
// 128 KiB and stall. Each hello being put together claims the whole size it
// announced (counted from its first byte, record headers included, whether
// those bytes are here yet or not) from one budget. A claim that does not
// fit makes room fairly by address, so that no peer's claims push out
// another's hello: an address that holds more than its share of the budget
// (the budget over the addresses holding claims) first cuts its own oldest
// claims; past that, the largest claim of the address that holds the most
// gives way, when that address holds more than the claimant's. An honest
// device, whose few small hellos are whole within milliseconds, holds less
// than any peer that stalls big ones, so it is never the one cut. A claim
// that can make no room so is refused. Thread-safe; one mutex.
//
// A claim's life: the first raise() opens it (the newest of its address),
// each later one grows it (a smaller size keeps what it holds), release()
// ends it (again and again if need be). A claim cut or refused is released
// already; raised once more, it opens anew.
class HelloBudget {
 public:
  // One hello being put together.
  struct Claim {
    std::string address;        // the peer's, whose share the claim counts against
    std::function<void()> cut;  // ends the hello's wait: on any thread, without the lock
    // Protected by the budget's mutex.
    std::size_t bytes = 0;
    bool listed = false;       // held in its address's claims, under `opened`
    std::uint64_t opened = 0;  // the order claims were opened in
  };

  explicit HelloBudget(std::size_t bytes);

  // Raises `claim` to `bytes`, cutting other claims while they do not fit;
  // false (and the claim released) when `bytes` alone exceed the budget or
  // no claim may give way to it.
  bool raise(const std::shared_ptr<Claim>& claim, std::size_t bytes);
  // The hello is whole, or its wait ended.
  void release(Claim& claim);

  // For tests: the bytes claimed now.
  std::size_t claimed() const;

 private:
  // The claims of one remote address.
  struct Address {
    std::uint64_t since = 0;  // when it began to hold claims: the older comes first among equals
    std::size_t bytes = 0;
    std::map<std::uint64_t, std::shared_ptr<Claim>> oldestFirst;  // by `opened`
    // (bytes, opened) of each claim, the largest first, the older among equals.
    struct Larger {
      bool operator()(const std::pair<std::size_t, std::uint64_t>& a,
                      const std::pair<std::size_t, std::uint64_t>& b) const {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
      }
    };
    std::set<std::pair<std::size_t, std::uint64_t>, Larger> largestFirst;
  };
  // Addresses that hold the most first, the older among equals.
  struct Heavier {
    bool operator()(const Address* a, const Address* b) const {
      return a->bytes != b->bytes ? a->bytes > b->bytes : a->since < b->since;
    }
  };

  // Sets `claim` to `bytes` in its address (opening it when it is not held).
  void holdLocked(const std::shared_ptr<Claim>& claim, std::size_t bytes);
  // The claim to give way so that `claimant` fits; null when none may.
  std::shared_ptr<Claim> makingRoomLocked(const Claim& claimant);
  void releaseLocked(Claim& claim);
  void weighLocked(Address& address, std::size_t bytes);  // the address now holds `bytes`

  const std::size_t budget_;
  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  std::size_t claimed_ = 0;
  std::uint64_t opened_ = 0;                            // claims and addresses opened so far
  std::unordered_map<std::string, Address> addresses_;  // those that hold claims
  std::set<Address*, Heavier> heaviestFirst_;           // the same
};

}  // namespace dovel::kernel
