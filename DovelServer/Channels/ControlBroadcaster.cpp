#include "DovelServer/Channels/ControlBroadcaster.hpp"

#include <algorithm>

namespace dovel {

namespace {

// What the message weighs on the channel; one that cannot be encoded goes
// out as "{}".
std::size_t encodedSize(const ControlMessage& message) {
  auto encoded = encodeJSON(message);
  return encoded ? encoded->size() : 2;
}

}  // namespace

ControlSubscription ControlBroadcaster::register_(std::string_view deviceId) {
  std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  auto queue = std::make_shared<AsyncQueue<ControlMessage>>(maxQueuedBytes);
  clients_.emplace(id, Client{std::string(deviceId), queue});
  return {id, std::move(queue)};
}

void ControlBroadcaster::unregister(std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto found = clients_.find(id);
  if (found == clients_.end()) return;
  found->second.queue->close();
  const auto deviceId = std::move(found->second.deviceId);
  clients_.erase(found);
  // A device with another open channel keeps its open widget.
  const bool stillConnected = std::any_of(clients_.begin(), clients_.end(),
                                          [&](const auto& entry) { return entry.second.deviceId == deviceId; });
  if (!stillConnected) {
    if (auto open = openByDevice_.find(deviceId); open != openByDevice_.end()) openByDevice_.erase(open);
  }
}

void ControlBroadcaster::closeChannels(std::string_view deviceId) {
  std::lock_guard lock(mutex_);
  for (auto& [id, client] : clients_) {
    if (client.deviceId == deviceId) client.queue->close();
  }
}

void ControlBroadcaster::broadcast(const ControlMessage& message) {
  std::lock_guard lock(mutex_);
  broadcastLocked(message);
}

void ControlBroadcaster::broadcastLocked(const ControlMessage& message) {
  // A consumer that has gone away stays registered until unregister; what is
  // queued for it meanwhile is simply never read.
  const auto bytes = encodedSize(message);
  for (auto& [id, client] : clients_) client.queue->push(message, bytes);
}

void ControlBroadcaster::send(const ControlMessage& message, std::string_view toDevice) {
  std::lock_guard lock(mutex_);
  const auto bytes = encodedSize(message);
  for (auto& [id, client] : clients_) {
    if (client.deviceId == toDevice) client.queue->push(message, bytes);
  }
}

void ControlBroadcaster::setAppearance(bool dark) {
  std::lock_guard lock(mutex_);
  lastAppearanceDark_ = dark;
  broadcastLocked(control::Appearance{dark});
}

std::optional<bool> ControlBroadcaster::currentAppearanceDark() const {
  std::lock_guard lock(mutex_);
  return lastAppearanceDark_;
}

void ControlBroadcaster::setMacReady(bool ready) {
  std::lock_guard lock(mutex_);
  macReady_ = ready;
  broadcastLocked(control::MacReady{ready});
}

bool ControlBroadcaster::currentMacReady() const {
  std::lock_guard lock(mutex_);
  return macReady_;
}

void ControlBroadcaster::setOpenWidget(std::optional<std::string> widgetId, std::string_view forDevice) {
  std::lock_guard lock(mutex_);
  if (widgetId) {
    openByDevice_.insert_or_assign(std::string(forDevice), std::move(*widgetId));
  } else if (auto open = openByDevice_.find(forDevice); open != openByDevice_.end()) {
    openByDevice_.erase(open);
  }
}

std::map<std::string, std::string> ControlBroadcaster::currentOpenWidgets() const {
  std::lock_guard lock(mutex_);
  return {openByDevice_.begin(), openByDevice_.end()};
}

std::set<std::string> ControlBroadcaster::connectedDeviceIds() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> ids;
  for (const auto& [id, client] : clients_) ids.insert(client.deviceId);
  return ids;
}

}  // namespace dovel
