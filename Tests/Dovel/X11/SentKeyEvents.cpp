/*
 * Builds one X key event by hand and sends it to a single window over its own display connection,
 * returning only once the server has taken it.
 */
#include "SentKeyEvents.hpp"

#include <X11/Xlib.h>

#include <memory>
#include <stdexcept>

namespace dovel::test {

void sendKeyEvent(const std::string& displayName, unsigned long window, const char* keyName, bool press,
                  unsigned long time) {
  const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(displayName.c_str()), &XCloseDisplay);
  if (!display) throw std::runtime_error("cannot open " + displayName);
  XKeyEvent key{};
  key.type = press ? KeyPress : KeyRelease;
  key.display = display.get();
  key.window = window;
  key.root = DefaultRootWindow(display.get());
  key.time = time;
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(display.get(), XStringToKeysym(keyName));
  XEvent event{};
  event.xkey = key;
  XSendEvent(display.get(), window, True, press ? KeyPressMask : KeyReleaseMask, &event);
  // Waiting for the server here puts the sent event ahead of whatever the caller does next.
  XSync(display.get(), False);
}

}  // namespace dovel::test
