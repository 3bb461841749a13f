#pragma once

#include <vector>

namespace dovel {

struct GrainPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const GrainPoint&, const GrainPoint&) = default;
};

// One stroke of the background's wood grain: a polyline from (0, y) through
// a point every 6 points of width, with its own opacity and line width.
struct GrainLine {
  double y = 0;
  double opacity = 0;
  double lineWidth = 0;
  std::vector<GrainPoint> points;
};

// The grain for a canvas of `width` × `height`, top to bottom. No
// randomness: the same size always gives the same lines. A height of 2 or
// less, or a size that is not finite, gives none.
std::vector<GrainLine> woodGrainLines(double width, double height);

}  // namespace dovel
