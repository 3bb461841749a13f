#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace dovel {

// Where the controller's work runs and where it takes the time from. The
// controller's state lives on one thread (the GUI thread in the
// application); service calls that touch files or wait for locks run on a
// background thread and hand their results back with `post`. Tests give a
// runtime whose clock and timers they move by hand.
class ControllerRuntime {
 public:
  using Work = std::function<void()>;
  using TimerId = std::uint64_t;

  virtual ~ControllerRuntime() = default;
  // Runs `work` on the controller's thread, after the current call has
  // returned. Callable from any thread.
  virtual void post(Work work) = 0;
  // Runs `work` off the controller's thread; works run one at a time, in
  // the order given. Callable from the controller's thread.
  virtual void background(Work work) = 0;
  // Runs `work` on the controller's thread once `delay` has passed.
  virtual TimerId after(std::chrono::milliseconds delay, Work work) = 0;
  // Drops a timer that has not fired yet; any other id does nothing.
  virtual void cancel(TimerId timer) = 0;
  // The wall clock, seconds since 1970. Callable from any thread.
  [[nodiscard]] virtual double now() const = 0;
};

}  // namespace dovel
