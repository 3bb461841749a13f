#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Dovel/Platform/DesktopSession.hpp"
#include "Dovel/Platform/LogSink.hpp"
#include "DovelKit/Base/Expected.hpp"

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace dovel {

// A connection to an X server with a thread of its own that reads its
// events. Xlib is used on that thread only: other threads hand it work with
// `run`. Errors that the server reports for a request are caught by
// `trappingErrors` instead of ending the process.
class X11Connection {
 public:
  using EventHandler = std::function<void(Display*, XEvent&)>;

  // Opens `displayName`; the error names the display when it cannot.
  static Expected<std::unique_ptr<X11Connection>, std::string> open(const std::string& displayName,
                                                                    EventHandler onEvent);

  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
  // Stops the thread and closes the display. Not from the thread itself.
  ~X11Connection();

  // Runs `work` on the connection's thread and waits until it has run. Not
  // from the thread itself (an event handler).
  void run(std::function<void(Display*)> work);

  // On the connection's thread: runs `requests`, waits for the server to
  // answer them, and returns the X error code of the first that failed (0
  // when none did).
  static int trappingErrors(Display* display, const std::function<void()>& requests);

 private:
  X11Connection(Display* display, EventHandler onEvent);
  void loop();
  void wake();

  Display* const display_;
  const EventHandler onEvent_;
  int wakeFd_ = -1;  // an eventfd the loop polls beside the X connection
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above is set
};

// How a keyboard service gets its connection: the session must allow global
// keys and its display must open. Why the service is unavailable is logged
// once per opener, whichever step failed first. `available` may be called
// from any thread; the owner serializes the other calls.
class X11Opener {
 public:
  // `service` names the service in the log, as in "global hot keys".
  X11Opener(DesktopSession session, LogSink log, std::string service);

  // Whether the session allows global keys at all.
  bool available() const;
  // Opens the session's display with `onEvent` as its event handler; null,
  // and the reason reported, when the session or the display fails.
  std::unique_ptr<X11Connection> open(X11Connection::EventHandler onEvent);
  // Logs "<service> are unavailable: <why>" unless a reason was logged.
  void reportUnavailable(const std::string& why);

 private:
  void logOnce(const std::string& line);

  const DesktopSession session_;
  const LogSink log_;
  const std::string service_;
  bool loggedUnavailable_ = false;
};

}  // namespace dovel
