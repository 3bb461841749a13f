/*
 * Grabs Ctrl+Alt with each digit on the X root window and turns matching presses into slot
 * numbers. register_ opens an X11Connection through opener_ and grabs each key on the connection's
 * thread through run, recording the successful grabs in grabs_ and the slots in slots_. handle
 * runs on that thread for each event and calls the current onSlot_. unregister releases the
 * recorded grabs, then drops the connection.
 */
#include "Dovel/Platform/GlobalHotKeys.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <string>

#include "Dovel/Platform/X11Modifiers.hpp"

namespace dovel {

namespace {

constexpr unsigned hotKeyModifiers = ControlMask | Mod1Mask;

struct HotKeyRow {
  int slot;
  KeySym key;
  const char* label;
};

// Key 0 maps to slot 10, so the slots follow the keyboard row from 1 to 0.
constexpr std::array<HotKeyRow, 10> hotKeyRows = {{{1, XK_1, "1"},
                                                   {2, XK_2, "2"},
                                                   {3, XK_3, "3"},
                                                   {4, XK_4, "4"},
                                                   {5, XK_5, "5"},
                                                   {6, XK_6, "6"},
                                                   {7, XK_7, "7"},
                                                   {8, XK_8, "8"},
                                                   {9, XK_9, "9"},
                                                   {10, XK_0, "0"}}};

}  // namespace

GlobalHotKeys::GlobalHotKeys(DesktopSession session, LogSink log)
    : log_(log), opener_(std::move(session), std::move(log), "global hot keys") {}

GlobalHotKeys::~GlobalHotKeys() { unregister(); }

void GlobalHotKeys::setOnSlot(std::function<void(int slot)> onSlot) {
  std::lock_guard lock(callbackMutex_);
  onSlot_ = std::move(onSlot);
}

bool GlobalHotKeys::available() const { return opener_.available(); }

std::vector<int> GlobalHotKeys::registeredSlots() const {
  std::lock_guard lock(mutex_);
  return slots_;
}

bool GlobalHotKeys::register_() {
  std::lock_guard lock(mutex_);
  if (connection_) return true;
  connection_ = opener_.open([this](Display*, XEvent& event) { handle(event); });
  if (!connection_) return false;

  std::vector<std::string> taken;
  std::vector<int> slots;
  connection_->run([&](Display* display) {
    const Window root = DefaultRootWindow(display);
    const unsigned numLock = numLockMask(display);
    // Stored for handle, which masks Caps Lock and the display's Num Lock bit out of each press's
    // state.
    ignoredModifiers_ = LockMask | numLock;
    // An X key grab matches its modifiers exactly, so each lock combination needs its own grab:
    // two variants, or four when Num Lock has a modifier bit.
    std::vector<unsigned> variants = {hotKeyModifiers, hotKeyModifiers | LockMask};
    if (numLock != 0)
      variants.insert(variants.end(), {hotKeyModifiers | numLock, hotKeyModifiers | LockMask | numLock});
    for (const auto& row : hotKeyRows) {
      const int keycode = XKeysymToKeycode(display, row.key);
      Grab grab{row.slot, keycode, {}};
      for (unsigned modifiers : variants) {
        // A key with no keycode on this keyboard counts as a failed grab without calling XGrabKey.
        const int error = keycode == 0 ? BadValue : X11Connection::trappingErrors(display, [&] {
          XGrabKey(display, keycode, modifiers, root, False, GrabModeAsync, GrabModeAsync);
        });
        if (error == 0) grab.modifiers.push_back(modifiers);
        // Without the plain combination the key is somebody else's.
        if (error != 0 && modifiers == hotKeyModifiers) break;
      }
      // The plain variant is tried first, and its failure ends the row, so an empty list marks the
      // key as taken.
      if (grab.modifiers.empty() || grab.modifiers.front() != hotKeyModifiers) {
        taken.push_back(row.label);
        continue;
      }
      slots.push_back(row.slot);
      grabs_.push_back(std::move(grab));
    }
  });
  slots_ = std::move(slots);
  // Logged after run returns, one line per taken key.
  for (const auto& label : taken) {
    if (log_) log_("Ctrl+Alt+" + label + " is held by another program; that hot key stays off");
  }
  return true;
}

void GlobalHotKeys::unregister() {
  std::unique_ptr<X11Connection> connection;
  {
    std::lock_guard lock(mutex_);
    if (!connection_) return;
    connection_->run([this](Display* display) {
      for (const auto& grab : grabs_) {
        for (unsigned modifiers : grab.modifiers)
          XUngrabKey(display, grab.keycode, modifiers, DefaultRootWindow(display));
      }
      // Waits until the server has handled the ungrabs before the connection is dropped.
      XSync(display, False);
      grabs_.clear();
    });
    slots_.clear();
    // The connection is destroyed when this function returns, after mutex_ is released.
    connection = std::move(connection_);
  }
}

void GlobalHotKeys::handle(XEvent& event) {
  // Apart from Caps Lock and Num Lock, the state must be exactly Ctrl+Alt: Ctrl+Alt+Shift+1 is
  // ignored, while Ctrl+Alt+Caps Lock+1 passes.
  if (event.type != KeyPress || (event.xkey.state & ~ignoredModifiers_) != hotKeyModifiers) return;
  for (const auto& grab : grabs_) {
    if (grab.keycode != static_cast<int>(event.xkey.keycode)) continue;
    std::function<void(int)> onSlot;
    {
      std::lock_guard lock(callbackMutex_);
      onSlot = onSlot_;
    }
    if (onSlot) onSlot(grab.slot);
    return;
  }
}

}  // namespace dovel
