#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Dovel/Core/ControllerRuntime.hpp"

class QTimer;

namespace dovel {

// The application's runtime: the controller's thread is the Qt thread this
// object lives on (the GUI thread), timers are Qt timers there, and
// background work runs on one worker thread of its own.
// Destroying it finishes the background work already given, then joins the
// worker; posts and timers still pending are dropped.
class QtControllerRuntime final : public QObject, public ControllerRuntime {
 public:
  QtControllerRuntime();
  ~QtControllerRuntime() override;

  void post(Work work) override;
  void background(Work work) override;
  TimerId after(std::chrono::milliseconds delay, Work work) override;
  void cancel(TimerId timer) override;
  [[nodiscard]] double now() const override;

 private:
  void workLoop();

  std::map<TimerId, QTimer*> timers_;  // owned by this object (Qt parent)
  TimerId nextTimer_ = 1;

  std::mutex mutex_;
  std::condition_variable wake_;
  // State below is protected by mutex_.
  std::deque<Work> queue_;
  bool finishing_ = false;

  std::thread worker_;  // last: starts once the queue exists
};

}  // namespace dovel
