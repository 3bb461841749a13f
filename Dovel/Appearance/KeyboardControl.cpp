// Keyboard control: the ten global hot keys and the devices' hot-key hints.
#include "Dovel/Core/HubController.hpp"

namespace dovel {

namespace {

constexpr int showLauncherSlot = 10;

}  // namespace

bool HubController::hotKeysAvailable() const { return platform_.hotKeys->available(); }

void HubController::enableKeyboardControl() {
  if (keyboardControlEnabled_) return;
  platform_.hotKeys->register_([this, alive = aliveWeak_](int slot) {
    if (alive.lock()) handleHotKeySlot(slot);
  });
  platform_.modifiers->install([this, alive = aliveWeak_](bool controlAndAltHeld) {
    if (alive.lock()) updateHotkeyHints(controlAndAltHeld);
  });
  keyboardControlEnabled_ = true;
  announce(ControllerField::keyboardControlEnabled);
}

void HubController::disableKeyboardControl() {
  if (!keyboardControlEnabled_) return;
  platform_.hotKeys->unregister();
  platform_.modifiers->remove();
  if (hotkeyHintsOn_) {
    hotkeyHintsOn_ = false;
    broadcastHotkeyHints(false);
  }
  keyboardControlEnabled_ = false;
  announce(ControllerField::keyboardControlEnabled);
}

void HubController::setKeyboardControl(bool on) {
  settings_.setKeyboardControl(on);
  if (on) {
    enableKeyboardControl();
  } else {
    disableKeyboardControl();
  }
}

void HubController::handleHotKeySlot(int slot) {
  if (slot == showLauncherSlot) {
    if (!server_) return;
    inBackground([server = *server_]() mutable {
      server.publishShowLauncher();
      return true;
    }, [](bool) {});
    return;
  }
  if (slot < 1 || static_cast<std::size_t>(slot) > widgets_.size()) return;
  openWidget(widgets_[static_cast<std::size_t>(slot) - 1].id);
}

void HubController::updateHotkeyHints(bool controlAndAltHeld) {
  if (controlAndAltHeld == hotkeyHintsOn_) return;
  hotkeyHintsOn_ = controlAndAltHeld;
  broadcastHotkeyHints(controlAndAltHeld);
}

void HubController::broadcastHotkeyHints(bool on) {
  if (!server_) return;
  inBackground([server = *server_, on]() mutable {
    server.publishHotkeyHints(on);
    return true;
  }, [](bool) {});
}

}  // namespace dovel
