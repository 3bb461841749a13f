/*
 * Wraps the X key grabs so each press is posted to the controller's thread; the grabs' callback
 * reaches the current handler only through a weak reference, which unregister drops.
 */
#include "Dovel/Appearance/LinuxHotKeys.hpp"

namespace dovel {

LinuxHotKeys::LinuxHotKeys(DesktopSession session, LogSink log, ControllerRuntime& runtime)
    : runtime_(runtime), keys_(std::move(session), std::move(log)) {}

void LinuxHotKeys::register_(SlotHandler onSlot) {
  handler_ = std::make_shared<SlotHandler>(std::move(onSlot));
  keys_.setOnSlot([&runtime = runtime_, handler = std::weak_ptr<SlotHandler>(handler_)](int slot) {
    runtime.post([handler, slot] {
      if (auto current = handler.lock(); current && *current) (*current)(slot);
    });
  });
  keys_.register_();
}

void LinuxHotKeys::unregister() {
  keys_.unregister();
  keys_.setOnSlot({});
  handler_.reset();
}

}  // namespace dovel
