#pragma once

#include <cmath>

namespace dovel {

// `value` scaled by 10^decimals, rounded with halves away from zero and
// scaled back: the rounding every figure on the widgets gets. A value too
// large to scale is whole already and stays as it is, never infinite.
inline double roundedTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  if (!std::isfinite(scaled)) return value;
  return std::round(scaled) / scale;
}

}  // namespace dovel
