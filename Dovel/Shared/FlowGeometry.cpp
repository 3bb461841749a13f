/*
 * Measures and places a wrapping flow of plain sizes, with no Qt types. measureFlow sums rows to
 * get the flow's size. placeFlow gathers child indexes into rows and hands each row to placeRow,
 * which positions the children.
 */
#include "Dovel/Shared/FlowGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dovel {

FlowSize measureFlow(const std::vector<FlowSize>& children, std::optional<double> proposedWidth,
                     const FlowStyle& style) {
  const double available = proposedWidth.value_or(std::numeric_limits<double>::infinity());
  double rowWidth = 0;
  double rowHeight = 0;
  double finishedHeight = 0;
  double widestFinished = 0;
  for (const auto& child : children) {
    if (rowWidth == 0) {
      rowWidth = child.width;
    } else if (rowWidth + style.hSpacing + child.width > available) {
      widestFinished = std::max(widestFinished, rowWidth);
      // Each finished row adds its height and one vertical spacing; the last row's height is added
      // at the return, with no spacing after it.
      finishedHeight += rowHeight + style.vSpacing;
      rowWidth = child.width;
      rowHeight = 0;
    } else {
      rowWidth += style.hSpacing + child.width;
    }
    rowHeight = std::max(rowHeight, child.height);
  }
  const double width = std::isinf(available) ? std::max(widestFinished, rowWidth) : available;
  return {width, finishedHeight + rowHeight};
}

namespace {

// Lays one row out at `top` and returns the height it took.
double placeRow(const std::vector<FlowSize>& children, const std::vector<std::size_t>& row, double top,
                double boundsWidth, const FlowStyle& style, std::vector<FlowPoint>& placed) {
  double height = 0;
  double contentWidth = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    height = std::max(height, children[row[i]].height);
    contentWidth += children[row[i]].width + (i > 0 ? style.hSpacing : 0);
  }
  // Centring uses the content width without any trailing spacing; a row wider than the bounds
  // starts at 0 rather than at a negative x.
  double x = style.centered ? std::max(0.0, (boundsWidth - contentWidth) / 2) : 0;
  for (std::size_t index : row) {
    placed[index] = {x, top + (height - children[index].height) / 2};
    x += children[index].width + style.hSpacing;
  }
  return height;
}

}  // namespace

std::vector<FlowPoint> placeFlow(const std::vector<FlowSize>& children, double boundsWidth, const FlowStyle& style) {
  std::vector<FlowPoint> placed(children.size());
  std::vector<std::size_t> row;
  double rowSpan = 0;  // the row's widths, each with its following spacing
  double y = 0;
  for (std::size_t index = 0; index < children.size(); ++index) {
    // rowSpan already holds one trailing spacing, so 40 + 20 + 40 = 100 fits bounds of 100 just as
    // in measureFlow; the non-empty check gives an over-wide child a row of its own.
    if (!row.empty() && rowSpan + children[index].width > boundsWidth) {
      y += placeRow(children, row, y, boundsWidth, style, placed) + style.vSpacing;
      row.clear();
      rowSpan = 0;
    }
    row.push_back(index);
    rowSpan += children[index].width + style.hSpacing;
  }
  // The last row is placed here; with no children the row is empty and nothing is placed.
  placeRow(children, row, y, boundsWidth, style, placed);
  return placed;
}

}  // namespace dovel
