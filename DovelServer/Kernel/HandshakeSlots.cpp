#include "DovelServer/Kernel/HandshakeSlots.hpp"

#include <algorithm>

namespace dovel::kernel {

bool HandshakeSlots::tryTake() {
  std::lock_guard lock(mutex_);
  if (taken_ >= limit_ || !waiting_.empty()) return false;
  ++taken_;
  return true;
}

void HandshakeSlots::wait(const std::shared_ptr<Ticket>& ticket) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(ticket);
}

bool HandshakeSlots::settle(const std::shared_ptr<Ticket>& ticket) {
  std::lock_guard lock(mutex_);
  if (ticket->granted) return true;
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), ticket), waiting_.end());
  return false;
}

void HandshakeSlots::giveBack() {
  std::shared_ptr<Ticket> next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --taken_;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
    next->granted = true;
  }
  next->wake();
}

}  // namespace dovel::kernel
