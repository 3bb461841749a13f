#pragma once

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/Observable.hpp"

namespace dovel {

class DeviceService;
class WidgetService;

// Keyboard control: the ten global hot keys, which open the catalogue's
// first nine widgets on every device or show the devices' launcher, and the
// devices' hot-key hints while Ctrl and Alt are held. Used on the
// controller's thread.
class KeyboardControl {
 public:
  // `core`, `widgets` and `devices` are not owned and must outlive this.
  KeyboardControl(HubController& core, const WidgetService& widgets, DeviceService& devices);
  KeyboardControl(const KeyboardControl&) = delete;
  KeyboardControl& operator=(const KeyboardControl&) = delete;

  [[nodiscard]] const Observable<bool>& keyboardControlEnabled() const { return keyboardControlEnabled_; }
  // Whether this desktop session can give the application global hot keys.
  [[nodiscard]] bool hotKeysAvailable() const;
  // Enables keyboard control when the setting dovel.keyboardControl asks for it.
  void restore();
  // Registers the ten hot keys and watches the modifiers; does nothing when
  // enabled already.
  void enableKeyboardControl();
  // Releases the keys and stops watching, telling the devices to hide their
  // hints when they were shown; does nothing when disabled already.
  void disableKeyboardControl();
  // The settings toggle: stores dovel.keyboardControl, then enables or disables.
  void setKeyboardControl(bool on);
  // Hot keys 1 to 9 open the widget in that place of the catalogue on every
  // device (none beyond its end); 10 shows the devices' launcher.
  void handleHotKeySlot(int slot);
  // The modifier watch: tells the devices to show or hide their hot-key
  // hints, only when that changes.
  void updateHotkeyHints(bool controlAndAltHeld);

 private:
  void broadcastHotkeyHints(bool on);

  HubController& core_;           // not owned; outlives this
  const WidgetService& widgets_;  // not owned; outlives this
  DeviceService& devices_;        // not owned; outlives this
  Observable<bool> keyboardControlEnabled_{false};
  bool hotkeyHintsOn_ = false;  // exactly Ctrl and Alt are held, as last told
};

}  // namespace dovel
