#include "DovelServer/Catalogue/DeviceWidgets.hpp"

#include <atomic>

namespace dovel {

std::optional<std::string> DeviceWidgets::shownBy(std::string_view device,
                                                  const std::optional<std::string>& global) const {
  auto entry = entries_->find(device);
  if (entry == entries_->end()) return std::nullopt;
  if (entry->second.empty()) return global;
  return entry->second;
}

void DeviceWidgets::set(std::string device, std::string widget) {
  auto& entries = changing();
  auto [entry, added] = entries.try_emplace(std::move(device));
  const bool wasOwn = !added && !entry->second.empty();
  ownChoices_ += !widget.empty();
  ownChoices_ -= wasOwn;
  entry->second = std::move(widget);
}

void DeviceWidgets::forget(std::string_view device) {
  auto entry = entries_->find(device);
  if (entry == entries_->end()) return;
  ownChoices_ -= !entry->second.empty();
  auto& entries = changing();
  entries.erase(entries.find(device));
}

void DeviceWidgets::setAll(const std::string& widget) {
  if (widget.empty() && ownChoices_ == 0) return;
  for (auto& [device, shown] : changing()) shown = widget;
  ownChoices_ = widget.empty() ? 0 : entries_->size();
}

DeviceWidgets::Entries& DeviceWidgets::changing() {
  // Copies are made under the store's lock; another holder (a fold's copy)
  // can only let go meanwhile, which at worst copies once for nothing. The
  // fence orders its last reads before these writes.
  if (entries_.use_count() > 1) {
    entries_ = std::make_shared<Entries>(*entries_);
  } else {
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *entries_;
}

}  // namespace dovel
