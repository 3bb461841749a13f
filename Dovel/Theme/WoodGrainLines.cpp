/*
 * Generates the grain deterministically. Lines start at y = 2 and run down the canvas. A phase
 * rising by 0.7 per line sets each line's spacing, opacity and width. Each line has points every 6
 * units, offset by two sine waves.
 */
#include "Dovel/Theme/WoodGrainLines.hpp"

#include <cmath>

namespace dovel {

namespace {

constexpr double firstLineY = 2;
constexpr double segmentWidth = 6;
constexpr double phaseStep = 0.7;

GrainLine grainLine(double width, double y, double phase) {
  // Opacity lies between 0.3 and 0.62, and line width between 0.6 and 1.4.
  GrainLine line{.y = y,
                 .opacity = 0.3 + 0.32 * std::abs(std::sin(1.3 * phase)),
                 .lineWidth = 0.6 + 0.8 * std::abs(std::sin(2.1 * phase)),
                 .points = {{0, y}}};
  // Counted in whole steps so that wide canvases do not drift.
  for (int step = 0; step * segmentWidth <= width; ++step) {
    const double x = step * segmentWidth;
    // A wide wave with amplitude 2.4 over roughly 90 units, plus a ripple with amplitude 0.7 over
    // roughly 23.
    line.points.push_back({x, y + 2.4 * std::sin(phase + x / 90) + 0.7 * std::sin(1.7 * phase + x / 23)});
  }
  return line;
}

}  // namespace

std::vector<GrainLine> woodGrainLines(double width, double height) {
  std::vector<GrainLine> lines;
  // A negative width is not refused; each line then keeps only its starting point (0, y).
  if (!std::isfinite(width) || !std::isfinite(height) || height <= firstLineY) return lines;
  double y = firstLineY;
  double phase = 0;
  while (y < height) {
    lines.push_back(grainLine(width, y, phase));
    // The spacing lies between 4 and 8: the first line, at phase 0, puts the next at y = 6.
    y += 4 + 4 * std::abs(std::sin(phase));
    phase += phaseStep;
  }
  return lines;
}

}  // namespace dovel
