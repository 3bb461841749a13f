#include "DovelServer/Channels/DataBroadcaster.hpp"

namespace dovel {

DataSubscription DataBroadcaster::register_(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  auto queue = std::make_shared<AsyncQueue<DataEnvelope>>();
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
  for (auto& [id, client] : clients_) {
    if (client.widgetId != widgetId) continue;
    if (client.queue->size() >= maxBacklog) {
      client.queue->close();
    } else {
      client.queue->push(envelope);
    }
  }
}

}  // namespace dovel
