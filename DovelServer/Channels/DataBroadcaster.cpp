/*
 * Keeps the data streams in a LoopFanout keyed by widget id under one mutex, with ids drawn from a
 * counter that only grows. A push is encoded only when some stream follows its widget, and the one
 * shared text goes to all of them.
 */
#include "DovelServer/Channels/DataBroadcaster.hpp"

namespace dovel {

std::string DataBroadcaster::event(const DataEnvelope& envelope) {
  auto encoded = encodeJSON(envelope);
  // An encoding failure gives "data: {}\n\n" without logging anything.
  return "data: " + (encoded ? *encoded : std::string("{}")) + "\n\n";
}

DataSubscription DataBroadcaster::register_(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  return {id, streams_.add(id, std::string(widgetId), maxQueuedBytes)};
}

void DataBroadcaster::unregister(std::int64_t id) {
  std::lock_guard lock(mutex_);
  streams_.remove(id);
}

void DataBroadcaster::broadcast(std::string_view widgetId, const DataEnvelope& envelope) {
  std::lock_guard lock(mutex_);
  if (!streams_.hasKey(widgetId)) return;  // nobody follows it: not even encoded
  auto message = makeSharedMessage(envelope, event(envelope));
  const auto bytes = message->text.size();
  streams_.deliver(widgetId, message, bytes);
}

}  // namespace dovel
