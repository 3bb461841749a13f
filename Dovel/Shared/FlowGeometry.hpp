#pragma once

#include <optional>
#include <vector>

namespace dovel {

struct FlowSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const FlowSize&, const FlowSize&) = default;
};

struct FlowPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const FlowPoint&, const FlowPoint&) = default;
};

// How a flow lines its children up: left to right, a new row whenever the
// next child would not fit, each row optionally centred.
struct FlowStyle {
  double hSpacing = 0;  // between neighbours in a row
  double vSpacing = 0;  // between rows
  bool centered = false;
};

// The size the flow takes for children of these ideal sizes. With no
// proposed width everything lies on one row and the width is the widest
// row; with one, the width is the proposal however narrow the content. A
// child wider than the proposal sits alone on its row; an exact fit stays.
FlowSize measureFlow(const std::vector<FlowSize>& children, std::optional<double> proposedWidth,
                     const FlowStyle& style);

// The top-left corner of each child within bounds `boundsWidth` wide, in
// child order. Children of a row are centred vertically on it; a centred
// row wider than the bounds starts at the leading edge.
std::vector<FlowPoint> placeFlow(const std::vector<FlowSize>& children, double boundsWidth, const FlowStyle& style);

}  // namespace dovel
