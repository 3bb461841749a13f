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
// those bytes are here yet or not) from one budget, and keeps its claim once
// whole until the handshake reads it. A claim that does not fit makes room
// fairly, in this order:
//   - an address that holds more than its share of the budget (the budget
//     over the addresses holding claims) cuts its own oldest claims;
//   - the address that holds the most gives its largest claim, when it holds
//     more than the claimant's and more than a device's hellos (a few, none
//     bigger than a device sends): big announcements give way first, and
//     one address storming them pushes out only its own;
//   - a claimant whose address holds no more than a device's hellos takes
//     the room of older claims of other addresses, oldest first, those
//     still waiting for their bytes before whole ones. A stalled claim grows
//     old while an honest hello is whole within milliseconds, so however
//     many addresses stall small hellos, an honest one is neither refused
//     nor cut while older claims are held; addresses announcing bigger
//     ones take no room by age, so they cannot churn the budget past it.
// The claims that would give way are worked out first: they are cut only
// when the claimant then fits, and a claim refused changes nothing else.
// Thread-safe; one mutex.
//
// A claim's life: its `address` and `cut` are set before anything else;
// the first raise() opens it (the newest of all), each later one grows it
// (a smaller size keeps what it holds), release() ends it (again and again
// if need be). A claim cut or refused is released already; raised once
// more, it opens anew.
class HelloBudget {
 public:
  // One hello being put together.
  struct Claim {
    std::string address;        // the peer's, whose share the claim counts against
    std::function<void()> cut;  // ends the hello's wait: on any thread, without the lock
    // Protected by the budget's mutex.
    std::size_t bytes = 0;
    bool listed = false;       // held in its address's claims, under `opened`
    bool whole = false;        // the hello is all here: it waits for the server, not for the peer
    std::uint64_t opened = 0;  // the order claims were opened in
  };
  // Where a raised hello stands.
  enum class Hello { assembling, whole };

  explicit HelloBudget(std::size_t bytes);

  // Raises `claim` to `bytes`, cutting other claims when it then fits;
  // false (and the claim released, nothing else changed) when `bytes` alone
  // exceed the budget or the claims that may give way to it leave too little.
  bool raise(const std::shared_ptr<Claim>& claim, std::size_t bytes, Hello hello = Hello::assembling);
  // The hello is read, or its wait ended.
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
  // A claim that gives way, as it was: put back when the claimant is refused.
  struct Given {
    std::shared_ptr<Claim> claim;
    std::size_t bytes;
    std::uint64_t opened;
    bool whole;
    std::uint64_t addressSince;
  };

  // Sets `claim` to `bytes` in its address (opening it when it is not held).
  void holdLocked(const std::shared_ptr<Claim>& claim, std::size_t bytes, bool whole);
  // Lists a claim that is not held, as `given` tells.
  void listLocked(const Given& given);
  // A few hellos, none bigger than a device sends: they give way by age alone.
  static bool holdsADevicesHellos(const Address& address);
  // The claim to give way next so that `claimant` fits; null when none may.
  std::shared_ptr<Claim> makingRoomLocked(const Claim& claimant);
  // The oldest claim of another address opened before `claimant`, those still put together first.
  std::shared_ptr<Claim> olderLocked(const Claim& claimant) const;
  void releaseLocked(Claim& claim);
  void weighLocked(Address& address, std::size_t bytes);  // the address now holds `bytes`

  const std::size_t budget_;
  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  std::size_t claimed_ = 0;
  std::uint64_t opened_ = 0;                            // claims opened so far
  std::unordered_map<std::string, Address> addresses_;  // those that hold claims
  std::set<Address*, Heavier> heaviestFirst_;           // the same
  // Every claim by (whole, opened): those still put together first, the oldest first.
  std::map<std::pair<bool, std::uint64_t>, std::shared_ptr<Claim>> byAge_;
};

}  // namespace dovel::kernel
