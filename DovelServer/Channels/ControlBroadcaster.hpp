#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "DovelKit/Models/ControlMessage.hpp"
#include "DovelServer/Base/AsyncQueue.hpp"
#include "DovelServer/Channels/LoopFanout.hpp"
#include "DovelServer/Channels/SharedMessage.hpp"

namespace dovel {

// A control message with its JSON text, encoded once for every channel.
using SharedControlMessage = SharedMessage<ControlMessage>;

// One open /control channel: its id for `unregister` and the queue it drains.
struct ControlSubscription {
  std::int64_t id = 0;
  std::shared_ptr<AsyncQueue<SharedControlMessage>> messages;
};

// Fans control messages out to the devices' /control channels and remembers
// what a newly connected device must be told: the appearance, whether the
// Mac is ready and the widget each device has open. Nothing is persisted.
// Each message is encoded once and reaches the channels through the event
// loops that serve them (see LoopFanout).
// A channel whose queue would hold more than maxQueuedBytes is closed (the
// device reconnects and catches up).
// Thread-safe: each public operation holds mutex_ to its end; messages are
// queued under it, so every channel sees them in the order of the operations.
class ControlBroadcaster {
 public:
  // Bytes of encoded messages a channel may fall behind before it is closed.
  static constexpr std::size_t maxQueuedBytes = 4 * 1024 * 1024;

  ControlBroadcaster() = default;
  ControlBroadcaster(const ControlBroadcaster&) = delete;
  ControlBroadcaster& operator=(const ControlBroadcaster&) = delete;

  // The message as JSON; "{}" (logged) when it cannot be encoded.
  static std::string text(const ControlMessage& message);

  // Adds a channel of `deviceId`, served by the calling thread's event loop
  // when it runs one. Ids count up from 0 and are never reused.
  ControlSubscription register_(std::string_view deviceId);
  // Closes the channel's queue and removes it; when it was the device's last
  // channel the device's open widget is forgotten. Unknown ids change nothing.
  void unregister(std::int64_t id);

  // Ends every channel of `deviceId` (exact text match) once it has sent
  // what is already queued: a forgotten device keeps no channel open. The
  // channels stay registered until their sessions unregister them.
  void closeChannels(std::string_view deviceId);

  // Queues `message` for every channel.
  void broadcast(const ControlMessage& message);
  // Queues `message` for every channel of `deviceId` (exact text match); a
  // device with no channel gets nothing and nothing is kept.
  void send(const ControlMessage& message, std::string_view toDevice);

  // Remembers the appearance (true = dark) and broadcasts it.
  void setAppearance(bool dark);
  [[nodiscard]] std::optional<bool> currentAppearanceDark() const;
  // Remembers whether the Mac is ready and broadcasts it.
  void setMacReady(bool ready);
  [[nodiscard]] bool currentMacReady() const;

  // Records the device's open widget, or forgets it when `widgetId` is absent.
  void setOpenWidget(std::optional<std::string> widgetId, std::string_view forDevice);
  [[nodiscard]] std::map<std::string, std::string> currentOpenWidgets() const;
  // Each device with at least one open channel, once.
  [[nodiscard]] std::set<std::string> connectedDeviceIds() const;

 private:
  void broadcastLocked(const ControlMessage& message);  // requires mutex_

  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  LoopFanout<SharedControlMessage> channels_;  // keyed by device id
  std::int64_t nextId_ = 0;
  std::optional<bool> lastAppearanceDark_;
  bool macReady_ = false;
  std::map<std::string, std::string, std::less<>> openByDevice_;
};

}  // namespace dovel
