/*
 * Owns one X display and a thread that alone talks to it. Other threads queue work under the mutex
 * and wake that thread through an eventfd. The thread runs the queued work, dispatches pending
 * events, flushes, and sleeps in poll on both descriptors. Error trapping swaps Xlib's
 * process-wide handler under its own lock. X11Opener checks the session, opens the connection and
 * logs the first reason the service is unavailable.
 */
#include "Dovel/Platform/X11Connection.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <future>

namespace dovel {

namespace {

// Xlib's error handler is one per process: traps take turns.
std::mutex trapMutex;
int trappedError = 0;

int recordError(Display*, XErrorEvent* error) {
  // Keeps the first error among the trapped requests.
  if (trappedError == 0) trappedError = error->error_code;
  return 0;
}

}  // namespace

Expected<std::unique_ptr<X11Connection>, std::string> X11Connection::open(const std::string& displayName,
                                                                          EventHandler onEvent) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return "cannot open the X display \"" + displayName + "\"";
  return std::unique_ptr<X11Connection>(new X11Connection(display, std::move(onEvent)));
}

X11Connection::X11Connection(Display* display, EventHandler onEvent)
    : display_(display),
      onEvent_(std::move(onEvent)),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { loop(); }) {}

X11Connection::~X11Connection() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Wakes the loop so that it sees stopping_; without this, join would wait on poll for good.
  wake();
  thread_.join();
  XCloseDisplay(display_);
  ::close(wakeFd_);
}

void X11Connection::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(wakeFd_, &one, sizeof one);
}

void X11Connection::run(std::function<void(Display*)> work) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard lock(mutex_);
    // Capturing by reference is sound because run does not return until the task has set `done`.
    tasks_.push_back([&] {
      work(display_);
      done.set_value();
    });
  }
  wake();
  finished.wait();
}

int X11Connection::trappingErrors(Display* display, const std::function<void()>& requests) {
  std::lock_guard lock(trapMutex);
  // Syncs first so that the errors of earlier requests are not caught here.
  XSync(display, False);
  trappedError = 0;
  auto previous = XSetErrorHandler(recordError);
  requests();
  XSync(display, False);
  XSetErrorHandler(previous);
  return trappedError;
}

void X11Connection::loop() {
  pollfd watched[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    // Handles every queued event before sleeping, because poll does not see events that Xlib has
    // already read from the socket.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (onEvent_) onEvent_(display_, event);
    }
    // Sends the requests made by tasks or handlers before the loop sleeps.
    XFlush(display_);
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents & POLLIN) {
      std::uint64_t count = 0;
      // Reading resets the eventfd counter, so poll stops reporting it.
      [[maybe_unused]] auto ignored = ::read(wakeFd_, &count, sizeof count);
    }
  }
}

X11Opener::X11Opener(DesktopSession session, LogSink log, std::string service)
    : session_(std::move(session)), log_(std::move(log)), service_(std::move(service)) {}

bool X11Opener::available() const { return !session_.unavailableReason(); }

std::unique_ptr<X11Connection> X11Opener::open(X11Connection::EventHandler onEvent) {
  if (auto reason = session_.unavailableReason()) {
    logOnce(*reason);
    return nullptr;
  }
  auto connection = X11Connection::open(*session_.x11Display, std::move(onEvent));
  if (!connection) {
    reportUnavailable(connection.error());
    return nullptr;
  }
  return std::move(*connection);
}

void X11Opener::reportUnavailable(const std::string& why) { logOnce(service_ + " are unavailable: " + why); }

void X11Opener::logOnce(const std::string& line) {
  if (!loggedUnavailable_ && log_) log_(line);
  // Set even when there is no sink, so at most one line is ever written.
  loggedUnavailable_ = true;
}

}  // namespace dovel
