#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace dovel::test {

// Another program on an X display, which may hold keys before the
// application asks for them. (Xlib's macros stay out of the test files.)
class OtherXClient {
 public:
  explicit OtherXClient(const std::string& displayName);
  OtherXClient(const OtherXClient&) = delete;
  OtherXClient& operator=(const OtherXClient&) = delete;
  ~OtherXClient();

  // Grabs Ctrl+Alt+`digit` on the root window; the X error code, 0 when the
  // grab succeeded.
  int grabCtrlAlt(char digit);

  // Maps a small window of its own, which can take the keyboard focus; its id.
  unsigned long mapWindow();

 private:
  Display* display_;
};

}  // namespace dovel::test
