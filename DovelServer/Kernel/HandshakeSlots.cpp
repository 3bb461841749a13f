#include "DovelServer/Kernel/HandshakeSlots.hpp"

#include <algorithm>

namespace dovel::kernel {

namespace {

// What one place stands for: a handshake's own state, with a small hello.
constexpr std::size_t kPlaceBytes = 48 * 1024;

}  // namespace

HandshakeSlots::HandshakeSlots(std::size_t limit, std::size_t perAddress)
    : limit_(std::max<std::size_t>(1, limit)), perAddress_(std::clamp<std::size_t>(perAddress, 1, limit_)) {}

std::size_t HandshakeSlots::placesFor(std::size_t helloBytes) {
  // OpenSSL keeps a hello about one and a half times over (its handshake
  // buffer, and the transcript's part) while the handshake lasts.
  return 1 + helloBytes * 3 / 2 / kPlaceBytes;
}

bool HandshakeSlots::take(const std::shared_ptr<Ticket>& ticket) {
  std::vector<std::shared_ptr<Ticket>> pressed;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    ticket->places = std::clamp<std::size_t>(ticket->places, 1, perAddress_);
    auto& address = addresses_[ticket->address];
    // Not before a line that waits for free places: a big hello is served in its turn.
    if (address.line.empty() && fitsLocked(address, *ticket) && nextTurnLocked() == turns_.end()) {
      taken_ += ticket->places;
      address.held += ticket->places;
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
    if (found == addresses_.end() || found->second.held < ticket.places) return;
    found->second.held -= ticket.places;
    taken_ -= ticket.places;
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
  if (waiting_ == 0) return pressed;
  if (taken_ < limit_) {
    const auto turn = nextTurnLocked();
    if (turn == turns_.end()) return pressed;
    const auto& next = addresses_.at(*turn);
    if (fitsLocked(next, *next.line.front())) return pressed;
  }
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

std::list<std::string>::iterator HandshakeSlots::nextTurnLocked() {
  // Lines that wait for their own address's places alone are passed over;
  // those addresses hold places, so there are at most limit_ of them.
  return std::find_if(turns_.begin(), turns_.end(), [this](const std::string& address) {
    const auto& waiting = addresses_.at(address);
    return waiting.held + waiting.line.front()->places <= perAddress_;
  });
}

bool HandshakeSlots::fitsLocked(const Address& address, const Ticket& ticket) const {
  return taken_ + ticket.places <= limit_ && address.held + ticket.places <= perAddress_;
}

std::vector<std::shared_ptr<HandshakeSlots::Ticket>> HandshakeSlots::grantLocked() {
  std::vector<std::shared_ptr<Ticket>> granted;
  for (;;) {
    // The next line waits for free places, which no later line takes before
    // it: a big hello is served in its turn.
    const auto turn = nextTurnLocked();
    if (turn == turns_.end()) break;
    auto& address = addresses_.at(*turn);
    if (!fitsLocked(address, *address.line.front())) break;
    auto next = std::move(address.line.front());
    address.line.pop_front();
    --waiting_;
    address.held += next->places;
    taken_ += next->places;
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
