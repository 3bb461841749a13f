/*
 * Serves one widget's Server-Sent Events body to the kernel. The envelope read at construction
 * goes out first, then whatever the subscription queue yields. `end` detaches the subscription
 * once, whether it is called directly or from the destructor.
 */
#include "DovelServer/Channels/DataStream.hpp"

#include "DovelServer/Base/HubLog.hpp"

namespace dovel {

const std::string DataStream::keepAliveChunk = ": ping\n\n";

DataStream::DataStream(std::shared_ptr<DataBroadcaster> broadcaster, std::string widgetId,
                       const std::function<std::optional<DataEnvelope>(const std::string&)>& latest)
    : broadcaster_(std::move(broadcaster)), widgetId_(std::move(widgetId)) {
  subscription_ = broadcaster_->register_(widgetId_);
  latest_ = latest(widgetId_);
  hubLog().info("SSE connect widget=" + widgetId_ + " client=" + std::to_string(subscription_.id));
}

DataStream::~DataStream() { end(); }

std::optional<SharedText> DataStream::tryNext() {
  if (latest_) {
    // The stored envelope is encoded here for this stream alone, while queued items arrive already
    // encoded and shared.
    auto text = std::make_shared<const std::string>(DataBroadcaster::event(*latest_));
    latest_.reset();
    return text;
  }
  auto envelope = subscription_.envelopes->tryPop();
  if (!envelope) return std::nullopt;
  return sharedText(*envelope);
}

bool DataStream::isFinished() { return !latest_ && subscription_.envelopes->isFinished(); }

void DataStream::notifyWhenReady(std::function<void()> ready) {
  // While the stored envelope is still pending, data is ready now, so the callback runs at once
  // instead of waiting on the queue.
  if (latest_) {
    ready();
    return;
  }
  subscription_.envelopes->notifyWhenReady(std::move(ready));
}

void DataStream::end() {
  // The destructor also calls end, so a second call must neither unregister nor log again.
  if (ended_) return;
  ended_ = true;
  subscription_.envelopes->cancelNotify();
  broadcaster_->unregister(subscription_.id);
  hubLog().info("SSE disconnect widget=" + widgetId_ + " client=" + std::to_string(subscription_.id));
}

}  // namespace dovel
