/*
 * Opens a second X connection to a display so tests can act as another program: it can grab
 * Ctrl+Alt+digit on the root window and map a window of its own. The connection stays open for the
 * object's lifetime.
 */
#include "OtherXClient.hpp"

#include <X11/Xlib.h>

#include <stdexcept>

#include "Dovel/Platform/X11Connection.hpp"

namespace dovel::test {

OtherXClient::OtherXClient(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
  if (!display_) throw std::runtime_error("cannot open " + displayName);
}

OtherXClient::~OtherXClient() { XCloseDisplay(display_); }

// The digit forms a one-character keysym name. The grab runs inside X11Connection::trappingErrors,
// and its result is returned as the error code.
int OtherXClient::grabCtrlAlt(char digit) {
  const char name[2] = {digit, 0};
  const KeyCode keycode = XKeysymToKeycode(display_, XStringToKeysym(name));
  return X11Connection::trappingErrors(display_, [&] {
    XGrabKey(display_, keycode, ControlMask | Mod1Mask, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
  });
}

unsigned long OtherXClient::mapWindow() {
  const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 40, 40, 0, 0, 0);
  XMapWindow(display_, window);
  // XSync makes sure the window is mapped before its id is returned.
  XSync(display_, False);
  return window;
}

}  // namespace dovel::test
