#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

namespace dovel {

// The channels the hub has told the relay it closed, by id, until the relay
// uses the id anew. What the device sent before the relay heard of the
// close still comes after it: a frame for such an id is let go, never
// answered with a second close, which would end the channel a relay that
// reuses ids at once has just opened under it. The most recent `capacity`
// are kept; past them the oldest gives way. Not thread-safe: the uplink's
// lock guards it.
class RelayToldClosed {
 public:
  explicit RelayToldClosed(std::size_t capacity) : capacity_(capacity) {}

  void add(std::int64_t id);
  [[nodiscard]] bool contains(std::int64_t id) const { return told_.contains(id); }
  // The relay opened, asked on or closed `id`: what comes for it is news.
  void remove(std::int64_t id) { told_.erase(id); }
  void clear();

 private:
  const std::size_t capacity_;
  std::uint64_t next_ = 0;
  std::map<std::int64_t, std::uint64_t> told_;                // id to when it was told
  std::deque<std::pair<std::uint64_t, std::int64_t>> order_;  // oldest first, removed ones too
};

}  // namespace dovel
