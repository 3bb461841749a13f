// Keyboard control: the ten global hot keys and the devices' hot-key hints.
#include "Dovel/Appearance/KeyboardControl.hpp"

#include "Dovel/Devices/DeviceService.hpp"
#include "Dovel/Widgets/WidgetService.hpp"

namespace dovel {

namespace {

// The slot number of the tenth hot key; slots 1 to 9 stand for catalogue places.
constexpr int showLauncherSlot = 10;

}  // namespace

KeyboardControl::KeyboardControl(HubController& core, const WidgetService& widgets, DeviceService& devices)
    : core_(core), widgets_(widgets), devices_(devices) {}

bool KeyboardControl::hotKeysAvailable() const { return core_.platform().hotKeys->available(); }

void KeyboardControl::restore() {
  if (core_.settings().keyboardControl()) enableKeyboardControl();
}

void KeyboardControl::enableKeyboardControl() {
  // Keeps the keys and the modifier watch from being registered twice.
  if (keyboardControlEnabled_.value()) return;
  const auto& platform = core_.platform();
  // Each callback holds the controller's lifetime token, so a press or change arriving after
  // shutdown does nothing.
  platform.hotKeys->register_([this, alive = core_.lifetime()](int slot) {
    if (alive.lock()) handleHotKeySlot(slot);
  });
  platform.modifiers->install([this, alive = core_.lifetime()](bool controlAndAltHeld) {
    if (alive.lock()) updateHotkeyHints(controlAndAltHeld);
  });
  keyboardControlEnabled_.set(true);
}

void KeyboardControl::disableKeyboardControl() {
  if (!keyboardControlEnabled_.value()) return;
  core_.platform().hotKeys->unregister();
  core_.platform().modifiers->remove();
  // The devices are told to hide hints only when they were last told to show them; otherwise no
  // message is sent.
  if (hotkeyHintsOn_) {
    hotkeyHintsOn_ = false;
    broadcastHotkeyHints(false);
  }
  keyboardControlEnabled_.set(false);
}

void KeyboardControl::setKeyboardControl(bool on) {
  // The setting is stored before acting, so it is saved even when enabling or disabling does
  // nothing because that state already holds.
  core_.settings().setKeyboardControl(on);
  if (on) {
    enableKeyboardControl();
  } else {
    disableKeyboardControl();
  }
}

void KeyboardControl::handleHotKeySlot(int slot) {
  if (slot == showLauncherSlot) {
    core_.tellDevices([](DovelHubServer& server) { server.publishShowLauncher(); });
    return;
  }
  const auto& widgets = widgets_.widgets().value();
  // Slots are 1-based: with 4 widgets, slot 4 opens widgets[3] and slots 5 to 9 are ignored.
  if (slot < 1 || static_cast<std::size_t>(slot) > widgets.size()) return;
  devices_.openWidget(widgets[static_cast<std::size_t>(slot) - 1].id);
}

void KeyboardControl::updateHotkeyHints(bool controlAndAltHeld) {
  // Drops repeats, so the devices hear only changes.
  if (controlAndAltHeld == hotkeyHintsOn_) return;
  hotkeyHintsOn_ = controlAndAltHeld;
  broadcastHotkeyHints(controlAndAltHeld);
}

void KeyboardControl::broadcastHotkeyHints(bool on) {
  core_.tellDevices([on](DovelHubServer& server) { server.publishHotkeyHints(on); });
}

}  // namespace dovel
