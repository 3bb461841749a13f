#pragma once

#include <memory>

#include "Dovel/Core/ControllerRuntime.hpp"
#include "Dovel/Platform/GlobalHotKeys.hpp"
#include "Dovel/Platform/HotKeys.hpp"

namespace dovel {

// The ten hot keys as X key grabs. Presses arrive on the X connection's
// thread and are posted to the controller's thread, where the handler of
// the current registration runs; after unregister none runs, even for a
// press already posted.
class LinuxHotKeys final : public HotKeys {
 public:
  // `runtime` is not owned and must outlive this.
  LinuxHotKeys(DesktopSession session, LogSink log, ControllerRuntime& runtime);

  void register_(SlotHandler onSlot) override;
  void unregister() override;
  [[nodiscard]] bool available() const override { return keys_.available(); }

 private:
  ControllerRuntime& runtime_;  // not owned; outlives this
  GlobalHotKeys keys_;
  // The current registration's handler; used on the controller's thread only.
  std::shared_ptr<SlotHandler> handler_;
};

}  // namespace dovel
