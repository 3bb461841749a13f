#include "DovelServer/Relay/RelayAnswerBudget.hpp"

#include <algorithm>

namespace dovel {

RelayAnswerBudget::Grant& RelayAnswerBudget::Grant::operator=(Grant&& other) noexcept {
  if (this != &other) {
    if (budget_) budget_->release(bytes_);
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

RelayAnswerBudget::Grant::~Grant() {
  if (budget_) budget_->release(bytes_);
}

RelayAnswerBudget::Grant RelayAnswerBudget::grantLocked(std::size_t bytes) {
  held_ += bytes;
  peak_ = std::max(peak_, held_);
  return Grant(this, bytes);
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::tryTake(std::size_t bytes) {
  bytes = std::min(bytes, limit_);
  std::lock_guard lock(mutex_);
  if (!waiting_.empty() || held_ + bytes > limit_) return std::nullopt;
  return grantLocked(bytes);
}

std::optional<RelayAnswerBudget::Grant> RelayAnswerBudget::take(std::size_t bytes, std::stop_token stop) {
  bytes = std::min(bytes, limit_);
  std::unique_lock lock(mutex_);
  const auto ticket = nextTicket_++;
  waiting_.push_back(ticket);
  const bool fits =
      changed_.wait(lock, stop, [&] { return waiting_.front() == ticket && held_ + bytes <= limit_; });
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
  // The next in line may fit now, or be first now that this one gave up.
  changed_.notify_all();
  if (!fits) return std::nullopt;
  return grantLocked(bytes);
}

std::size_t RelayAnswerBudget::held() {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t RelayAnswerBudget::peak() {
  std::lock_guard lock(mutex_);
  return peak_;
}

void RelayAnswerBudget::release(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  changed_.notify_all();
}

}  // namespace dovel
