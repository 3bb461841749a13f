#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DovelServer/Base/AsyncQueue.hpp"
#include "DovelServer/Http/EventLoopHandle.hpp"

namespace dovel {

// Subscribers spread over the event loops that serve them, each under a key
// (the widget a stream follows, the device a channel speaks for). A
// delivery posts one piece of work to each loop that has a subscriber under
// the key; there it queues the item for that loop's subscribers and wakes
// them, so the loops share the work and no connection is woken from another
// thread. Subscribers added off the loops are served on the caller's thread.
// Each loop gets its deliveries in the order they were made.
// Not thread-safe: its owner calls every member under one lock of its own.
template <class Item>
class LoopFanout {
 public:
  using Queue = AsyncQueue<Item>;

  // Adds subscriber `id` under `key`, on the calling thread's loop; its queue
  // holds at most `maxBytes` (see AsyncQueue).
  std::shared_ptr<Queue> add(std::int64_t id, std::string key, std::size_t maxBytes) {
    auto share = shareOf(currentEventLoop());
    auto queue = std::make_shared<Queue>(maxBytes);
    {
      std::lock_guard lock(share->mutex);
      share->byKey[key].push_back({id, queue});
      share->everyone.push_back({id, queue});
    }
    ++share->counts[key];
    ++counts_[key];
    entries_.emplace(id, Entry{std::move(key), std::move(share), queue});
    return queue;
  }

  // Closes the subscriber's queue and forgets it. Its key, or nothing for an
  // unknown id.
  std::optional<std::string> remove(std::int64_t id) {
    auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    auto entry = std::move(found->second);
    entries_.erase(found);
    entry.queue->close();
    {
      std::lock_guard lock(entry.share->mutex);
      auto members = entry.share->byKey.find(entry.key);
      auto isGone = [&](const Member& member) { return member.id == id; };
      std::erase_if(members->second, isGone);
      if (members->second.empty()) entry.share->byKey.erase(members);
      std::erase_if(entry.share->everyone, isGone);
    }
    if (--entry.share->counts[entry.key] == 0) entry.share->counts.erase(entry.key);
    if (entry.share->counts.empty()) std::erase(shares_, entry.share);
    if (--counts_[entry.key] == 0) counts_.erase(entry.key);
    return std::move(entry.key);
  }

  // Queues `item`, which weighs `bytes`, for every subscriber under `key`, or
  // for every subscriber when `key` is absent.
  void deliver(const std::optional<std::string_view>& key, const Item& item, std::size_t bytes) {
    for (const auto& share : shares_) {
      if (key && !share->counts.contains(*key)) continue;
      if (!share->loop) {
        share->queue(key, item, bytes);
        continue;
      }
      share->loop->post([share, key = key ? std::optional<std::string>(*key) : std::nullopt, item, bytes] {
        share->queue(key, item, bytes);
      });
    }
  }

  // Closes the queues of every subscriber under `key`, each on its own loop
  // after what was delivered before, so that is still read first.
  void closeKey(std::string_view key) {
    for (const auto& share : shares_) {
      if (!share->counts.contains(key)) continue;
      if (!share->loop) {
        share->close(key);
        continue;
      }
      share->loop->post([share, key = std::string(key)] { share->close(key); });
    }
  }

  [[nodiscard]] bool hasKey(std::string_view key) const { return counts_.contains(key); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // Each key with at least one subscriber, once.
  [[nodiscard]] std::set<std::string> keys() const {
    std::set<std::string> keys;
    for (const auto& [key, count] : counts_) keys.insert(key);
    return keys;
  }

 private:
  struct Member {
    std::int64_t id = 0;
    std::shared_ptr<Queue> queue;
  };

  // One loop's subscribers. Its deliveries run on that loop and read
  // `byKey` under `mutex`; `counts` is the owner's, read under its lock.
  struct Share {
    explicit Share(std::shared_ptr<EventLoopHandle> loop) : loop(std::move(loop)) {}

    void queue(const std::optional<std::string_view>& key, const Item& item, std::size_t bytes) {
      std::lock_guard lock(mutex);
      auto push = [&](const std::vector<Member>& members) {
        for (const auto& member : members) member.queue->push(item, bytes);
      };
      if (!key) {
        push(everyone);
      } else if (auto found = byKey.find(*key); found != byKey.end()) {
        push(found->second);
      }
    }

    void close(std::string_view key) {
      std::lock_guard lock(mutex);
      if (auto found = byKey.find(key); found != byKey.end()) {
        for (const auto& member : found->second) member.queue->close();
      }
    }

    const std::shared_ptr<EventLoopHandle> loop;  // null: off the loops
    std::mutex mutex;
    std::map<std::string, std::vector<Member>, std::less<>> byKey;  // protected by mutex
    std::vector<Member> everyone;  // the same, in one list for deliveries to all; protected by mutex
    std::map<std::string, std::size_t, std::less<>> counts;
  };

  struct Entry {
    std::string key;
    std::shared_ptr<Share> share;
    std::shared_ptr<Queue> queue;
  };

  std::shared_ptr<Share> shareOf(const std::shared_ptr<EventLoopHandle>& loop) {
    for (const auto& share : shares_) {
      if (share->loop == loop) return share;
    }
    return shares_.emplace_back(std::make_shared<Share>(loop));
  }

  std::vector<std::shared_ptr<Share>> shares_;
  std::map<std::int64_t, Entry> entries_;
  std::map<std::string, std::size_t, std::less<>> counts_;
};

}  // namespace dovel
