#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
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
// delivery is handed to each loop that has a subscriber under the key;
// there it queues the item for that loop's subscribers and wakes them, so
// the loops share the work and no connection is woken from another thread.
// A loop serves its subscribers sliceSize at a time and then lets its other
// work run (an answer the hub owes, a read) before the next slice: waking a
// subscriber costs it a send, and thousands would hold the loop for tens of
// milliseconds. Subscribers added off the loops are served on the caller's
// thread. Each subscriber gets its deliveries and closes in the order they
// were made.
// Not thread-safe: its owner calls every member under one lock of its own.
template <class Item>
class LoopFanout {
 public:
  using Queue = AsyncQueue<Item>;
  static constexpr std::size_t sliceSize = 32;

  // Adds subscriber `id` under `key`, on the calling thread's loop; its queue
  // holds at most `maxBytes` (see AsyncQueue).
  std::shared_ptr<Queue> add(std::int64_t id, std::string key, std::size_t maxBytes) {
    auto share = shareOf(currentEventLoop());
    auto queue = std::make_shared<Queue>(maxBytes);
    {
      std::lock_guard lock(share->mutex);
      insertById(share->byKey[key], {id, queue});
      insertById(share->everyone, {id, queue});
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
      share->hand(Work{key ? std::optional<std::string>(*key) : std::nullopt, item, bytes, false});
    }
  }

  // Closes the queues of every subscriber under `key`, each on its own loop
  // after what was delivered before, so that is still read first.
  void closeKey(std::string_view key) {
    for (const auto& share : shares_) {
      if (share->counts.contains(key)) share->hand(Work{std::string(key), Item{}, 0, true});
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

  // Members are kept in id order, so that a delivery served in slices goes
  // on after the last id it served whoever came or went in between.
  static void insertById(std::vector<Member>& members, Member member) {
    auto at = std::upper_bound(members.begin(), members.end(), member.id,
                               [](std::int64_t id, const Member& other) { return id < other.id; });
    members.insert(at, std::move(member));
  }

  // A delivery, or a close, for one loop's subscribers under `key` (absent:
  // all of them), and how far it has gone.
  struct Work {
    std::optional<std::string> key;
    Item item;
    std::size_t bytes = 0;
    bool close = false;
    std::int64_t servedThrough = std::numeric_limits<std::int64_t>::min();
  };

  // One loop's subscribers. Its work runs on that loop and reads `byKey`
  // under `mutex`; `counts` is the owner's, read under its lock.
  struct Share : std::enable_shared_from_this<Share> {
    explicit Share(std::shared_ptr<EventLoopHandle> loop) : loop(std::move(loop)) {}

    // Runs `work` after what was handed before, on the loop.
    void hand(Work work) {
      if (!loop) {
        std::lock_guard lock(mutex);
        auto unbounded = std::numeric_limits<std::size_t>::max();
        (void)serve(work, unbounded);
        return;
      }
      {
        std::lock_guard lock(waitingMutex);
        waiting.push_back(std::move(work));
        if (scheduled) return;
        scheduled = true;
      }
      loop->post([self = this->shared_from_this()] { self->serveSlice(); });
    }

    // On the loop: serves up to sliceSize subscribers, then comes back
    // behind whatever else the loop was given meanwhile.
    void serveSlice() {
      std::size_t budget = sliceSize;
      while (budget > 0) {
        if (!current) {
          std::lock_guard lock(waitingMutex);
          if (waiting.empty()) {
            scheduled = false;
            return;
          }
          current = std::move(waiting.front());
          waiting.pop_front();
        }
        std::lock_guard lock(mutex);
        if (serve(*current, budget)) current.reset();
      }
      loop->post([self = this->shared_from_this()] { self->serveSlice(); });
    }

    // Serves `work` to at most `budget` more subscribers, taking what it
    // used off it; true once every subscriber has it. Requires mutex.
    bool serve(Work& work, std::size_t& budget) {
      const std::vector<Member>* members = &everyone;
      if (work.key) {
        auto found = byKey.find(*work.key);
        if (found == byKey.end()) return true;
        members = &found->second;
      }
      auto next = std::upper_bound(members->begin(), members->end(), work.servedThrough,
                                   [](std::int64_t id, const Member& member) { return id < member.id; });
      for (; next != members->end() && budget > 0; ++next, --budget) {
        if (work.close) {
          next->queue->close();
        } else {
          next->queue->push(work.item, work.bytes);
        }
        work.servedThrough = next->id;
      }
      return next == members->end();
    }

    const std::shared_ptr<EventLoopHandle> loop;  // null: off the loops
    std::mutex mutex;
    std::map<std::string, std::vector<Member>, std::less<>> byKey;  // protected by mutex
    std::vector<Member> everyone;  // the same, in one list for deliveries to all; protected by mutex
    std::map<std::string, std::size_t, std::less<>> counts;
    std::mutex waitingMutex;
    std::deque<Work> waiting;     // protected by waitingMutex
    bool scheduled = false;       // a slice is posted; protected by waitingMutex
    std::optional<Work> current;  // the loop's alone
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
