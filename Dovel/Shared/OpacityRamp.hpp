#pragma once

#include <algorithm>

namespace dovel {

// An ease-in-out change of opacity from `from` to `to` over `duration`
// seconds from `start`; before it the value is `from`, after it `to`.
struct OpacityRamp {
  double from = 1;
  double to = 1;
  double start = 0;
  double duration = 0;

  [[nodiscard]] double at(double now) const {
    if (duration <= 0 || now >= start + duration) return to;
    const double t = std::clamp((now - start) / duration, 0.0, 1.0);
    return from + (to - from) * t * t * (3 - 2 * t);
  }
  [[nodiscard]] bool finishedAt(double now) const { return now >= start + duration; }
};

}  // namespace dovel
