#include "DovelServer/Kernel/HandshakeSlots.hpp"

#include <algorithm>

namespace dovel::kernel {

HandshakeSlots::HandshakeSlots(std::size_t limit, std::size_t perAddress)
    : limit_(std::max<std::size_t>(1, limit)), perAddress_(std::clamp<std::size_t>(perAddress, 1, limit_)) {}

bool HandshakeSlots::take(const std::shared_ptr<Ticket>& ticket) {
  std::vector<std::shared_ptr<Ticket>> pressed;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    auto& address = addresses_[ticket->address];
    if (taken_ < limit_ && address.held < perAddress_ && address.line.empty()) {
      ++taken_;
      ++address.held;
      holdLocked(ticket);
      taken = true;
    } else {
      if (address.line.empty()) address.turn = turns_.insert(turns_.end(), ticket->address);
      address.line.push_back(ticket);
      ++waiting_;
    }
    pressed = pressLocked();
  }
  press(pressed);
  return taken;
}

bool HandshakeSlots::settle(const std::shared_ptr<Ticket>& ticket) {
  std::lock_guard lock(mutex_);
  if (ticket->granted) return true;
  auto found = addresses_.find(ticket->address);
  if (found == addresses_.end()) return false;
  auto& line = found->second.line;
  const auto at = std::find(line.begin(), line.end(), ticket);
  if (at == line.end()) return false;
  line.erase(at);
  --waiting_;
  if (line.empty()) turns_.erase(found->second.turn);
  forgetIfIdleLocked(found);
  return false;
}

void HandshakeSlots::giveBack(Ticket& ticket) {
  std::vector<std::shared_ptr<Ticket>> granted;
  std::vector<std::shared_ptr<Ticket>> pressed;
  {
    std::lock_guard lock(mutex_);
    auto found = addresses_.find(ticket.address);
    if (found == addresses_.end() || found->second.held == 0) return;
    --found->second.held;
    --taken_;
    forgetHolderLocked(ticket);
    forgetIfIdleLocked(found);
    granted = grantLocked();
    pressed = pressLocked();
  }
  for (auto& next : granted) next->wake();
  press(pressed);
}

void HandshakeSlots::holdLocked(const std::shared_ptr<Ticket>& ticket) {
  ticket->granted = true;
  ticket->unpressed = true;
  ticket->unpressedAt = unpressed_.insert(unpressed_.end(), ticket);
}

void HandshakeSlots::forgetHolderLocked(Ticket& ticket) {
  if (!ticket.unpressed) return;
  ticket.unpressed = false;
  unpressed_.erase(ticket.unpressedAt);
}

std::vector<std::shared_ptr<HandshakeSlots::Ticket>> HandshakeSlots::pressLocked() {
  std::vector<std::shared_ptr<Ticket>> pressed;
  if (taken_ < limit_ || waiting_ == 0) return pressed;
  pressed.reserve(unpressed_.size());
  for (auto& holder : unpressed_) {
    holder->unpressed = false;
    pressed.push_back(std::move(holder));
  }
  unpressed_.clear();
  return pressed;
}

void HandshakeSlots::press(const std::vector<std::shared_ptr<Ticket>>& pressed) {
  for (const auto& holder : pressed) {
    if (holder->press) holder->press();
  }
}

std::vector<std::shared_ptr<HandshakeSlots::Ticket>> HandshakeSlots::grantLocked() {
  std::vector<std::shared_ptr<Ticket>> granted;
  while (taken_ < limit_) {
    // At most limit_ / perAddress_ lines wait for their own address's places
    // alone, so the first line that may take one is found within that many.
    const auto turn = std::find_if(turns_.begin(), turns_.end(), [this](const std::string& address) {
      return addresses_.at(address).held < perAddress_;
    });
    if (turn == turns_.end()) break;
    auto& address = addresses_.at(*turn);
    auto next = std::move(address.line.front());
    address.line.pop_front();
    --waiting_;
    ++address.held;
    ++taken_;
    holdLocked(next);
    granted.push_back(std::move(next));
    // This line's turn is over: it goes last, or out once it is empty.
    if (address.line.empty()) {
      turns_.erase(turn);
    } else {
      turns_.splice(turns_.end(), turns_, turn);
    }
  }
  return granted;
}

void HandshakeSlots::forgetIfIdleLocked(std::unordered_map<std::string, Address>::iterator found) {
  if (found->second.held == 0 && found->second.line.empty()) addresses_.erase(found);
}

std::size_t HandshakeSlots::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

std::size_t HandshakeSlots::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace dovel::kernel
