#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelServer/Channels/DataBroadcaster.hpp"
#include "DovelServer/Http/Streaming.hpp"

namespace dovel {

// The body of one data stream (Server-Sent Events) following one widget:
// first the latest stored envelope, then every envelope pushed for the
// widget, each as DataBroadcaster::event writes it (shared with every other
// stream of the widget). Registers with the data
// broadcaster when built and unregisters at `end`; logs both.
// Not thread-safe: the kernel calls it from the connection's event loop.
class DataStream : public OutgoingSource {
 public:
  // The comment the kernel writes on a quiet stream: ": ping\n\n".
  static const std::string keepAliveChunk;

  // Registers first and reads the latest data after, so that nothing pushed
  // meanwhile is lost (it may come twice).
  DataStream(std::shared_ptr<DataBroadcaster> broadcaster, std::string widgetId,
             const std::function<std::optional<DataEnvelope>(const std::string&)>& latest);
  ~DataStream() override;
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  std::optional<SharedText> tryNext() override;
  bool isFinished() override;
  void notifyWhenReady(std::function<void()> ready) override;
  void end() override;

 private:
  const std::shared_ptr<DataBroadcaster> broadcaster_;
  const std::string widgetId_;
  std::optional<DataEnvelope> latest_;
  DataSubscription subscription_;
  bool ended_ = false;
};

}  // namespace dovel
