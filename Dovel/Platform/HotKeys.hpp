#pragma once

#include <functional>

namespace dovel {

// The ten global hot keys: Ctrl+Alt with the digits 1 to 9 and 0. Called on
// the controller's thread only; the slot callback is delivered there too.
class HotKeys {
 public:
  // Receives the key's number: 1 to 9 for the digits, 10 for 0.
  using SlotHandler = std::function<void(int slot)>;
  virtual ~HotKeys() = default;
  // Registers the keys; a key the system refuses is skipped (and logged by
  // the implementation). Replaces any earlier handler.
  virtual void register_(SlotHandler onSlot) = 0;
  // Releases the keys; the handler is never called afterwards.
  virtual void unregister() = 0;
  // Whether this desktop session lets an application have global keys (not
  // under Wayland, not without an X display). Constant for the process.
  [[nodiscard]] virtual bool available() const = 0;
};

// Watches the modifier keys for the devices' hot-key hints. Called on the
// controller's thread only; the callback is delivered there too.
class ModifierMonitor {
 public:
  // True exactly while Ctrl and Alt, and no other modifier, are held.
  using HintHandler = std::function<void(bool controlAndAltHeld)>;
  virtual ~ModifierMonitor() = default;
  virtual void install(HintHandler onChange) = 0;
  virtual void remove() = 0;
};

// Registers nothing, never calls back, and is not available.
class SilentHotKeys final : public HotKeys {
 public:
  void register_(SlotHandler) override {}
  void unregister() override {}
  [[nodiscard]] bool available() const override { return false; }
};

// Watches nothing and never calls back.
class SilentModifierMonitor final : public ModifierMonitor {
 public:
  void install(HintHandler) override {}
  void remove() override {}
};

}  // namespace dovel
