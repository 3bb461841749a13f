#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelServer/Channels/AsyncQueue.hpp"

namespace dovel {

// One open data stream: its id for `unregister` and the queue it drains.
struct DataSubscription {
  std::int64_t id = 0;
  std::shared_ptr<AsyncQueue<DataEnvelope>> envelopes;
};

// Fans pushed data out to the data streams that follow one widget. It keeps
// no last value: the widget store holds the latest data.
// Thread-safe: each public operation holds mutex_ to its end.
class DataBroadcaster {
 public:
  // Bytes of encoded envelopes a stream may fall behind before it is closed:
  // a reader that stopped reading must not make the hub keep every push for
  // it, while one that stalls for minutes of ordinary updates keeps up.
  static constexpr std::size_t maxQueuedBytes = 4 * 1024 * 1024;

  DataBroadcaster() = default;
  DataBroadcaster(const DataBroadcaster&) = delete;
  DataBroadcaster& operator=(const DataBroadcaster&) = delete;

  // Adds a stream following `widgetId`. Ids count up from 0, never reused.
  DataSubscription register_(std::string_view widgetId);
  // Closes the stream's queue and removes it; unknown ids change nothing.
  void unregister(std::int64_t id);
  // Queues `envelope` for every stream of exactly `widgetId`; with none it
  // is dropped. A stream whose queue would then hold more than
  // maxQueuedBytes is closed instead (its reader reconnects and starts from
  // the latest value).
  void broadcast(std::string_view widgetId, const DataEnvelope& envelope);

 private:
  struct Client {
    std::string widgetId;
    std::shared_ptr<AsyncQueue<DataEnvelope>> queue;
  };

  std::mutex mutex_;
  // State below is protected by mutex_.
  std::map<std::int64_t, Client> clients_;
  std::int64_t nextId_ = 0;
};

}  // namespace dovel
