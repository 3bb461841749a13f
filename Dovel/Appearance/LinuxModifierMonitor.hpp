#pragma once

#include <memory>

#include "Dovel/Core/ControllerRuntime.hpp"
#include "Dovel/Platform/HotKeys.hpp"
#include "Dovel/Platform/HotkeyHintMonitor.hpp"

namespace dovel {

// The modifier watch across the X display. Changes arrive on the X
// connection's thread and are posted to the controller's thread; after
// remove none is delivered, even one already posted.
class LinuxModifierMonitor final : public ModifierMonitor {
 public:
  // `runtime` is not owned and must outlive this.
  LinuxModifierMonitor(DesktopSession session, LogSink log, ControllerRuntime& runtime);

  void install(HintHandler onChange) override;
  void remove() override;

 private:
  ControllerRuntime& runtime_;  // not owned; outlives this
  HotkeyHintMonitor monitor_;
  // The current installation's handler; used on the controller's thread only.
  std::shared_ptr<HintHandler> handler_;
};

}  // namespace dovel
