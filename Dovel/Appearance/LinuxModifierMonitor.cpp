/*
 * Bridges the X modifier monitor to the controller's thread: install restarts the monitor with a
 * callback that posts each change, reaching the handler through a weak reference that remove
 * drops.
 */
#include "Dovel/Appearance/LinuxModifierMonitor.hpp"

namespace dovel {

LinuxModifierMonitor::LinuxModifierMonitor(DesktopSession session, LogSink log, ControllerRuntime& runtime)
    : runtime_(runtime), monitor_(std::move(session), std::move(log)) {}

void LinuxModifierMonitor::install(HintHandler onChange) {
  // The monitor keeps the callback it was started with: start it afresh.
  monitor_.stop();
  handler_ = std::make_shared<HintHandler>(std::move(onChange));
  monitor_.start([&runtime = runtime_, handler = std::weak_ptr<HintHandler>(handler_)](bool held) {
    runtime.post([handler, held] {
      if (auto current = handler.lock(); current && *current) (*current)(held);
    });
  });
}

void LinuxModifierMonitor::remove() {
  monitor_.stop();
  handler_.reset();
}

}  // namespace dovel
