/*
 * Carries out the controller's work on two threads. post queues work on this object's Qt thread.
 * after runs work there once, through a single-shot QTimer that is kept by id so cancel can stop
 * it. background hands work to one worker thread, which runs it in the order it came.
 */
#include "Dovel/Core/QtControllerRuntime.hpp"

#include <QMetaObject>
#include <QTimer>

namespace dovel {

QtControllerRuntime::QtControllerRuntime() : worker_([this] { workLoop(); }) {}

QtControllerRuntime::~QtControllerRuntime() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock before the wake, so the worker cannot miss it between its test and its
    // wait.
    finishing_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void QtControllerRuntime::post(Work work) { QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection); }

void QtControllerRuntime::background(Work work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

ControllerRuntime::TimerId QtControllerRuntime::after(std::chrono::milliseconds delay, Work work) {
  const TimerId id = nextTimer_++;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  timer->setInterval(delay);
  // The entry is removed before the work runs, so cancelling this id from inside the work, or
  // after it, finds nothing.
  connect(timer, &QTimer::timeout, this, [this, id, work = std::move(work)] {
    if (auto found = timers_.find(id); found != timers_.end()) {
      // deleteLater, because the timer is still emitting its own signal.
      found->second->deleteLater();
      timers_.erase(found);
    }
    work();
  });
  timers_.emplace(id, timer);
  timer->start();
  return id;
}

void QtControllerRuntime::cancel(TimerId timer) {
  auto found = timers_.find(timer);
  if (found == timers_.end()) return;
  found->second->stop();
  found->second->deleteLater();
  timers_.erase(found);
}

double QtControllerRuntime::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void QtControllerRuntime::workLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
    // Only an empty queue ends the loop, so work queued before finishing still runs before the
    // join returns.
    if (queue_.empty()) return;
    Work work = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while work runs, so background can queue more work meanwhile.
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace dovel
