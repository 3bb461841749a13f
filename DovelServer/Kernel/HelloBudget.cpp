#include "DovelServer/Kernel/HelloBudget.hpp"

#include <algorithm>
#include <vector>

namespace dovel::kernel {

HelloBudget::HelloBudget(std::size_t bytes) : budget_(bytes) {}

bool HelloBudget::raise(const std::shared_ptr<Claim>& claim, std::size_t bytes) {
  std::vector<std::shared_ptr<Claim>> cut;
  bool kept = true;
  {
    std::lock_guard lock(mutex_);
    if (bytes > budget_) {
      releaseLocked(*claim);
      kept = false;
    } else {
      holdLocked(claim, std::max(bytes, claim->bytes));
      while (claimed_ > budget_) {
        auto giving = makingRoomLocked(*claim);
        if (!giving) {
          releaseLocked(*claim);
          kept = false;
          break;
        }
        releaseLocked(*giving);
        cut.push_back(std::move(giving));
      }
    }
  }
  for (const auto& other : cut) {
    if (other->cut) other->cut();
  }
  return kept;
}

void HelloBudget::release(Claim& claim) {
  std::lock_guard lock(mutex_);
  releaseLocked(claim);
}

void HelloBudget::holdLocked(const std::shared_ptr<Claim>& claim, std::size_t bytes) {
  auto [found, added] = addresses_.try_emplace(claim->address);
  Address& address = found->second;
  if (added) {
    address.since = opened_++;
    heaviestFirst_.insert(&address);
  }
  if (!claim->listed) {
    claim->listed = true;
    claim->opened = opened_++;
    claim->bytes = 0;
    address.oldestFirst.emplace(claim->opened, claim);
  } else {
    address.largestFirst.erase({claim->bytes, claim->opened});
  }
  address.largestFirst.emplace(bytes, claim->opened);
  claimed_ += bytes - claim->bytes;
  weighLocked(address, address.bytes + bytes - claim->bytes);
  claim->bytes = bytes;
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
  // Then the address that holds the most gives its largest claim, unless
  // it holds no more than the claimant's.
  Address& heaviest = **heaviestFirst_.begin();
  if (&heaviest == &own || heaviest.bytes <= own.bytes) return nullptr;
  return heaviest.oldestFirst.at(heaviest.largestFirst.begin()->second);
}

void HelloBudget::releaseLocked(Claim& claim) {
  if (!claim.listed) return;
  auto found = addresses_.find(claim.address);
  Address& address = found->second;
  address.oldestFirst.erase(claim.opened);
  address.largestFirst.erase({claim.bytes, claim.opened});
  claimed_ -= claim.bytes;
  weighLocked(address, address.bytes - claim.bytes);
  claim.bytes = 0;
  claim.listed = false;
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
