#pragma once

#include <chrono>
#include <thread>

namespace dovel::test {

// Checks `condition` every few milliseconds until it holds or `timeout` has
// passed, and returns its last answer; for effects that travel through
// another thread or process, or services a test started. Not a measure of
// time: the generous default leaves room for busy build machines, and a
// passing test returns as soon as the effect is seen.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace dovel::test
