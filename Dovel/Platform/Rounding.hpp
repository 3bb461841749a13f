#pragma once

#include <cmath>

namespace dovel {

// `value` scaled by 10^decimals, rounded with halves away from zero and
// scaled back: the rounding every figure on the widgets gets.
inline double roundedTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

}  // namespace dovel
