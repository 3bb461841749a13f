#include "DovelServer/Channels/DataBroadcaster.hpp"

namespace dovel {

namespace {

// What the envelope weighs on the stream; one that cannot be encoded goes
// out as "{}".
std::size_t encodedSize(const DataEnvelope& envelope) {
  auto encoded = encodeJSON(envelope);
  return encoded ? encoded->size() : 2;
}

}  // namespace

DataSubscription DataBroadcaster::register_(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  auto queue = std::make_shared<AsyncQueue<DataEnvelope>>(maxQueuedBytes);
  clients_.emplace(id, Client{std::string(widgetId), queue});
  return {id, std::move(queue)};
}

void DataBroadcaster::unregister(std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto found = clients_.find(id);
  if (found == clients_.end()) return;
  found->second.queue->close();
  clients_.erase(found);
}

void DataBroadcaster::broadcast(std::string_view widgetId, const DataEnvelope& envelope) {
  std::lock_guard lock(mutex_);
  std::optional<std::size_t> bytes;  // measured once, for the first stream that follows the widget
  for (auto& [id, client] : clients_) {
    if (client.widgetId != widgetId) continue;
    if (!bytes) bytes = encodedSize(envelope);
    client.queue->push(envelope, *bytes);
  }
}

}  // namespace dovel
