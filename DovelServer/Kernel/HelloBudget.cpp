#include "DovelServer/Kernel/HelloBudget.hpp"

#include <algorithm>
#include <vector>

namespace dovel::kernel {

namespace {

// The largest hello a device sends, with room to spare: some 1,900 bytes
// with a post-quantum key share.
constexpr std::size_t kDeviceHello = 4 * 1024;
// A device's few hellos at once: one TLS record, its header and its longest body.
constexpr std::size_t kDeviceHellos = 5 + 16 * 1024;

}  // namespace

HelloBudget::HelloBudget(std::size_t bytes) : budget_(bytes) {}

bool HelloBudget::raise(const std::shared_ptr<Claim>& claim, std::size_t bytes, Hello hello) {
  std::vector<Given> given;
  bool kept = true;
  {
    std::lock_guard lock(mutex_);
    if (bytes > budget_) {
      releaseLocked(*claim);
      return false;
    }
    holdLocked(claim, std::max(bytes, claim->bytes), hello == Hello::whole || (claim->listed && claim->whole));
    // The room is taken claim by claim as the rules give it, and given back
    // whole when it is not enough: nobody sees the claims in between.
    while (claimed_ > budget_) {
      auto giving = makingRoomLocked(*claim);
      if (!giving) break;
      given.push_back({giving, giving->bytes, giving->opened, giving->whole, addresses_.at(giving->address).since});
      releaseLocked(*giving);
    }
    if (claimed_ > budget_) {
      releaseLocked(*claim);
      for (auto back = given.rbegin(); back != given.rend(); ++back) listLocked(*back);
      given.clear();
      kept = false;
    }
  }
  for (const auto& other : given) {
    if (other.claim->cut) other.claim->cut();
  }
  return kept;
}

void HelloBudget::release(Claim& claim) {
  std::lock_guard lock(mutex_);
  releaseLocked(claim);
}

void HelloBudget::holdLocked(const std::shared_ptr<Claim>& claim, std::size_t bytes, bool whole) {
  if (!claim->listed) {
    const std::uint64_t opened = opened_++;
    listLocked({claim, bytes, opened, whole, opened});  // a new address begins with it
    return;
  }
  Address& address = addresses_.at(claim->address);
  address.largestFirst.erase({claim->bytes, claim->opened});
  address.largestFirst.emplace(bytes, claim->opened);
  if (whole != claim->whole) {
    auto entry = byAge_.extract({claim->whole, claim->opened});
    entry.key().first = whole;
    byAge_.insert(std::move(entry));
    claim->whole = whole;
  }
  claimed_ += bytes - claim->bytes;
  weighLocked(address, address.bytes + bytes - claim->bytes);
  claim->bytes = bytes;
}

void HelloBudget::listLocked(const Given& given) {
  Claim& claim = *given.claim;
  auto [found, added] = addresses_.try_emplace(claim.address);
  Address& address = found->second;
  if (added) {
    address.since = given.addressSince;
    heaviestFirst_.insert(&address);
  }
  claim.listed = true;
  claim.opened = given.opened;
  claim.whole = given.whole;
  claim.bytes = given.bytes;
  address.oldestFirst.emplace(claim.opened, given.claim);
  address.largestFirst.emplace(claim.bytes, claim.opened);
  byAge_.emplace(std::pair{claim.whole, claim.opened}, given.claim);
  claimed_ += claim.bytes;
  weighLocked(address, address.bytes + claim.bytes);
}

std::shared_ptr<HelloBudget::Claim> HelloBudget::makingRoomLocked(const Claim& claimant) {
  Address& own = addresses_.at(claimant.address);
  // An address past its share makes room from its own claims, oldest first.
  const std::size_t share = budget_ / addresses_.size();
  if (own.bytes > share && own.oldestFirst.size() > 1) {
    auto oldest = own.oldestFirst.begin();
    if (oldest->second.get() == &claimant) ++oldest;
    return oldest->second;
  }
  // Then the address that holds the most gives its largest claim, when it
  // holds more than the claimant's and more than a device's hellos.
  Address& heaviest = **heaviestFirst_.begin();
  if (heaviest.bytes > own.bytes && !holdsADevicesHellos(heaviest)) {
    return heaviest.oldestFirst.at(heaviest.largestFirst.begin()->second);
  }
  // A device's hellos take the room of older claims.
  if (holdsADevicesHellos(own)) return olderLocked(claimant);
  return nullptr;
}

bool HelloBudget::holdsADevicesHellos(const Address& address) {
  return address.bytes <= kDeviceHellos && address.largestFirst.begin()->first <= kDeviceHello;
}

std::shared_ptr<HelloBudget::Claim> HelloBudget::olderLocked(const Claim& claimant) const {
  for (const bool whole : {false, true}) {
    for (auto at = byAge_.lower_bound({whole, 0});
         at != byAge_.end() && at->first.first == whole && at->first.second < claimant.opened; ++at) {
      if (at->second->address != claimant.address) return at->second;
    }
  }
  return nullptr;
}

void HelloBudget::releaseLocked(Claim& claim) {
  if (!claim.listed) return;
  auto found = addresses_.find(claim.address);
  Address& address = found->second;
  address.oldestFirst.erase(claim.opened);
  address.largestFirst.erase({claim.bytes, claim.opened});
  byAge_.erase({claim.whole, claim.opened});
  claimed_ -= claim.bytes;
  weighLocked(address, address.bytes - claim.bytes);
  claim.bytes = 0;
  claim.listed = false;
  claim.whole = false;
  if (address.oldestFirst.empty()) {
    heaviestFirst_.erase(&address);
    addresses_.erase(found);
  }
}

void HelloBudget::weighLocked(Address& address, std::size_t bytes) {
  heaviestFirst_.erase(&address);
  address.bytes = bytes;
  heaviestFirst_.insert(&address);
}

std::size_t HelloBudget::claimed() const {
  std::lock_guard lock(mutex_);
  return claimed_;
}

}  // namespace dovel::kernel
