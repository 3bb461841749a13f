/*
 * Keeps each thread's current loop in a thread-local pointer, which stays null until
 * setCurrentEventLoop is called on that thread.
 */
#include "DovelServer/Http/EventLoopHandle.hpp"

namespace dovel {

namespace {

thread_local std::shared_ptr<EventLoopHandle> runningLoop;

}  // namespace

std::shared_ptr<EventLoopHandle> currentEventLoop() { return runningLoop; }

void setCurrentEventLoop(std::shared_ptr<EventLoopHandle> loop) { runningLoop = std::move(loop); }

}  // namespace dovel
