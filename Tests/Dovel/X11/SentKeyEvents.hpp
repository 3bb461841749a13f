#pragma once

#include <string>

namespace dovel::test {

// Sends a key event straight to a window on the X display, stamped with the
// given server time, as the server sends its own: the events of a held
// key's auto-repeat, in an order and at moments that xdotool cannot pick.
// The server's keys stay as they are. `keyName` is a key name as xdotool
// takes it, "space" say.
void sendKeyEvent(const std::string& displayName, unsigned long window, const char* keyName, bool press,
                  unsigned long time);

}  // namespace dovel::test
