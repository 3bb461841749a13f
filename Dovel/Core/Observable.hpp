#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace dovel {

// Ends an observation when it goes. Movable, not copyable.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

 private:
  void cancel() {
    if (cancel_) std::exchange(cancel_, {})();
  }

  std::function<void()> cancel_;
};

// A field the views follow. Each change is announced once to every
// observer, after the new value is stored. Used on the controller's thread
// only.
template <class T>
class Observable {
 public:
  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  [[nodiscard]] const T& value() const { return value_; }

  // Stores the value; announces it only when it differs from the one held.
  void assign(T value) {
    if (value_ == value) return;
    set(std::move(value));
  }

  // Stores the value and announces it, changed or not.
  void set(T value) {
    value_ = std::move(value);
    announce();
  }

  // `onChange` runs after each announced change until the subscription goes.
  [[nodiscard]] Subscription observe(std::function<void()> onChange) const {
    const auto id = nextId_++;
    observers_->emplace(id, std::move(onChange));
    return Subscription([observers = std::weak_ptr(observers_), id] {
      if (auto list = observers.lock()) list->erase(id);
    });
  }

 private:
  void announce() const {
    // A copy: an observer may end its own or another's subscription.
    const auto observers = *observers_;
    for (const auto& [id, onChange] : observers) onChange();
  }

  T value_{};
  // Shared so that a subscription outliving the field cancels nothing.
  const std::shared_ptr<std::map<std::uint64_t, std::function<void()>>> observers_ =
      std::make_shared<std::map<std::uint64_t, std::function<void()>>>();
  mutable std::uint64_t nextId_ = 0;
};

}  // namespace dovel
