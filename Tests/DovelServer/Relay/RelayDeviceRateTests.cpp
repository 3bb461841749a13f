#include "DovelServer/Relay/RelayDeviceRate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DovelServer/Relay/RelayUplink.hpp"

namespace dovel::test {
namespace {

using namespace std::chrono_literals;
using Clock = RelayDeviceRate::Clock;

// A clock that moves only when told.
struct ManualClock {
  Clock::time_point now{};
  std::function<Clock::time_point()> reader() {
    return [this] { return now; };
  }
};

// Eight paired devices, each opening and closing a channel every 10 ms for
// a minute: each is served its burst and then one a second, no more.
TEST(RelayDeviceRate, ChurnFromEveryDeviceIsRefusedPastTheRate) {
  ManualClock clock;
  const auto limits = RelayUplink::controlEstablishRate;
  RelayDeviceRate rate(limits, clock.reader());
  const std::vector<std::string> devices = {"a", "b", "c", "d", "e", "f", "g", "h"};
  std::map<std::string, int> served;
  const auto minute = 60s;
  for (auto elapsed = 0ms; elapsed < minute; elapsed += 10ms) {
    clock.now = Clock::time_point{} + elapsed;
    for (const auto& device : devices) served[device] += rate.tryTake(device);
  }
  const auto most = static_cast<int>(limits.burst + minute / limits.refill);
  for (const auto& device : devices) {
    SCOPED_TRACE(device);
    EXPECT_LE(served[device], most);
    EXPECT_GE(served[device], most - 1);
  }
}

// Honest reconnects, at their own pace, are each served, whatever another
// device does meanwhile.
TEST(RelayDeviceRate, AnHonestDeviceReconnectingAFewTimesAMinuteIsAlwaysServed) {
  struct Case {
    const char* name;
    Clock::duration every;
    int times;
    int atOnce;  // channels opened together at each reconnect
  };
  const std::vector<Case> cases = {
      {"every 20 s for an hour", 20s, 180, 1},
      {"every 15 s, a new channel overlapping the old", 15s, 240, 2},
      {"every second for ten minutes", 1s, 600, 1},
      {"four at once, then again a minute later", 60s, 3, 4},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    ManualClock clock;
    RelayDeviceRate rate(RelayUplink::controlEstablishRate, clock.reader());
    for (int n = 0; n < one.times; ++n) {
      while (rate.tryTake("churning")) {
      }
      for (int channel = 0; channel < one.atOnce; ++channel) ASSERT_TRUE(rate.tryTake("honest")) << n;
      clock.now += one.every;
    }
  }
}

}  // namespace
}  // namespace dovel::test
