/*
 * Keeps the /control channels in a LoopFanout keyed by device id, together with the remembered
 * appearance, Mac readiness and each device's open widget, all under one mutex. A message is
 * encoded to JSON once per call, and that one shared text is delivered to every matching channel.
 * The setters and broadcast share broadcastLocked, so a value is remembered and queued in a single
 * locked step. Unregistering a device's last channel also clears its open widget.
 */
#include "DovelServer/Channels/ControlBroadcaster.hpp"

#include "DovelServer/Base/HubLog.hpp"

namespace dovel {

std::string ControlBroadcaster::text(const ControlMessage& message) {
  auto encoded = encodeJSON(message);
  if (!encoded) {
    hubLog().error("control-message encode failed: " + encoded.error().description);
    return "{}";
  }
  return std::move(*encoded);
}

ControlSubscription ControlBroadcaster::register_(std::string_view deviceId) {
  std::lock_guard lock(mutex_);
  // The counter is bumped under the mutex, so two registrations made at once never share an id.
  const auto id = nextId_++;
  return {id, channels_.add(id, std::string(deviceId), maxQueuedBytes)};
}

void ControlBroadcaster::unregister(std::int64_t id) {
  std::lock_guard lock(mutex_);
  // remove yields the removed channel's device id; an unknown id yields none and returns here.
  auto deviceId = channels_.remove(id);
  // A device with another open channel keeps its open widget.
  if (!deviceId || channels_.hasKey(*deviceId)) return;
  if (auto open = openByDevice_.find(*deviceId); open != openByDevice_.end()) openByDevice_.erase(open);
}

void ControlBroadcaster::closeChannels(std::string_view deviceId) {
  std::lock_guard lock(mutex_);
  channels_.closeKey(deviceId);
}

void ControlBroadcaster::broadcast(const ControlMessage& message) {
  std::lock_guard lock(mutex_);
  broadcastLocked(message);
}

void ControlBroadcaster::broadcastLocked(const ControlMessage& message) {
  // A consumer that has gone away stays registered until unregister; what is
  // queued for it meanwhile is simply never read.
  if (channels_.empty()) return;
  // Encoding happens only after the emptiness check, so no JSON is built when nobody listens. The
  // nullopt key delivers to every channel.
  auto shared = makeSharedMessage(message, text(message));
  // The encoded text's length is what each channel's queue counts against maxQueuedBytes (4194304
  // bytes).
  const auto bytes = shared->text.size();
  channels_.deliver(std::nullopt, shared, bytes);
}

void ControlBroadcaster::send(const ControlMessage& message, std::string_view toDevice) {
  std::lock_guard lock(mutex_);
  // This is checked before encoding, so a message for an absent device costs nothing.
  if (!channels_.hasKey(toDevice)) return;
  auto shared = makeSharedMessage(message, text(message));
  const auto bytes = shared->text.size();
  channels_.deliver(toDevice, shared, bytes);
}

void ControlBroadcaster::setAppearance(bool dark) {
  std::lock_guard lock(mutex_);
  // The value is stored and broadcast under one lock. A channel registered earlier gets the
  // message, and one accepted later reads the stored value, so neither misses it.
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
    // insert_or_assign replaces the device's earlier widget, if it had one.
    openByDevice_.insert_or_assign(std::string(forDevice), std::move(*widgetId));
  } else if (auto open = openByDevice_.find(forDevice); open != openByDevice_.end()) {
    openByDevice_.erase(open);
  }
}

std::map<std::string, std::string> ControlBroadcaster::currentOpenWidgets() const {
  std::lock_guard lock(mutex_);
  // The entries are copied into a map with the default comparator, because the member uses
  // std::less<>.
  return {openByDevice_.begin(), openByDevice_.end()};
}

std::set<std::string> ControlBroadcaster::connectedDeviceIds() const {
  std::lock_guard lock(mutex_);
  return channels_.keys();
}

}  // namespace dovel
