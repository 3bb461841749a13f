#include "DovelServer/Kernel/HelloBudget.hpp"

#include <algorithm>
#include <vector>

namespace dovel::kernel {

HelloBudget::HelloBudget(std::size_t bytes) : budget_(bytes) {}

bool HelloBudget::raise(const std::shared_ptr<Claim>& claim, std::size_t bytes) {
  std::vector<std::shared_ptr<Claim>> cut;
  bool fits = true;
  {
    std::lock_guard lock(mutex_);
    if (bytes > budget_) {
      releaseLocked(*claim);
      fits = false;
    } else {
      if (!claim->listed) {
        claim->listed = true;
        claim->at = claims_.insert(claims_.end(), claim);
      }
      claimed_ += bytes - std::min(bytes, claim->bytes);
      claim->bytes = std::max(bytes, claim->bytes);
      for (auto oldest = claims_.begin(); claimed_ > budget_ && oldest != claims_.end();) {
        auto next = std::next(oldest);
        if (*oldest != claim) {
          cut.push_back(*oldest);
          releaseLocked(**oldest);
        }
        oldest = next;
      }
    }
  }
  for (const auto& other : cut) {
    if (other->cut) other->cut();
  }
  return fits;
}

void HelloBudget::release(Claim& claim) {
  std::lock_guard lock(mutex_);
  releaseLocked(claim);
}

void HelloBudget::releaseLocked(Claim& claim) {
  if (!claim.listed) return;
  claimed_ -= claim.bytes;
  claim.bytes = 0;
  claim.listed = false;
  claims_.erase(claim.at);
}

std::size_t HelloBudget::claimed() const {
  std::lock_guard lock(mutex_);
  return claimed_;
}

}  // namespace dovel::kernel
