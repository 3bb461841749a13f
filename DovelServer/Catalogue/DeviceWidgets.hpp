#pragma once

// Which widget each device with an entry shows: one it chose, or whatever
// the global choice is. Copies share their entries until one of them
// changes them, so the copy of the state that each change keeps for undoing
// itself costs a pointer here; and a global choice, which every device then
// follows, costs nothing per device once they all follow.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dovel {

class DeviceWidgets {
 public:
  // Device to widget; an empty name follows the global choice.
  using Entries = std::map<std::string, std::string, std::less<>>;

  [[nodiscard]] const Entries& entries() const { return *entries_; }
  [[nodiscard]] bool contains(std::string_view device) const { return entries_->contains(device); }
  [[nodiscard]] bool empty() const { return entries_->empty(); }
  // The widget `device` shows by its entry, given the global choice; nothing
  // without an entry.
  [[nodiscard]] std::optional<std::string> shownBy(std::string_view device,
                                                   const std::optional<std::string>& global) const;
  // True when both hold the very same entries, as a copy does until either changes.
  [[nodiscard]] bool sameEntriesAs(const DeviceWidgets& other) const { return entries_ == other.entries_; }

  // An entry set as named; an empty `widget` follows the global choice.
  void set(std::string device, std::string widget);
  void follow(std::string device) { set(std::move(device), {}); }
  void forget(std::string_view device);
  // Every device with an entry shows `widget`; an empty one follows the global choice.
  void setAll(const std::string& widget);
  void followAll() { setAll({}); }

 private:
  // The entries to change, copied first when another copy shares them.
  Entries& changing();

  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
  std::size_t ownChoices_ = 0;  // entries with a widget of their own
};

}  // namespace dovel
