#include "DovelServer/Relay/RelayToldClosed.hpp"

namespace dovel {

void RelayToldClosed::add(std::int64_t id) {
  const auto told = next_++;
  told_[id] = told;
  order_.emplace_back(told, id);
  // An entry counts until it leaves the order, so the order stays within
  // the bound however often ids are told and used again.
  while (order_.size() > capacity_) {
    const auto [oldest, oldestId] = order_.front();
    order_.pop_front();
    if (auto found = told_.find(oldestId); found != told_.end() && found->second == oldest) told_.erase(found);
  }
}

void RelayToldClosed::clear() {
  told_.clear();
  order_.clear();
}

}  // namespace dovel
