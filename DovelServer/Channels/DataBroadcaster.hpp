#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelServer/Base/AsyncQueue.hpp"
#include "DovelServer/Channels/LoopFanout.hpp"
#include "DovelServer/Channels/SharedMessage.hpp"

namespace dovel {

// An envelope with its event text ("data: <envelope JSON>\n\n"), made once
// per push for every stream.
using SharedEnvelope = SharedMessage<DataEnvelope>;

// One open data stream: its id for `unregister` and the queue it drains.
struct DataSubscription {
  std::int64_t id = 0;
  std::shared_ptr<AsyncQueue<SharedEnvelope>> envelopes;
};

// Fans pushed data out to the data streams that follow one widget, through
// the event loops that serve them (see LoopFanout). It keeps no last value:
// the widget store holds the latest data.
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

  // "data: " + the envelope as JSON ("{}" when it cannot be encoded) + "\n\n".
  static std::string event(const DataEnvelope& envelope);

  // Adds a stream following `widgetId`, served by the calling thread's event
  // loop when it runs one. Ids count up from 0, never reused.
  DataSubscription register_(std::string_view widgetId);
  // Closes the stream's queue and removes it; unknown ids change nothing.
  void unregister(std::int64_t id);
  // Queues `envelope`, encoded once, for every stream of exactly `widgetId`;
  // with none it is dropped. A stream whose queue would then hold more than
  // maxQueuedBytes is closed instead (its reader reconnects and starts from
  // the latest value).
  void broadcast(std::string_view widgetId, const DataEnvelope& envelope);

 private:
  std::mutex mutex_;
  // State below is protected by mutex_.
  LoopFanout<SharedEnvelope> streams_;  // keyed by widget id
  std::int64_t nextId_ = 0;
};

}  // namespace dovel
