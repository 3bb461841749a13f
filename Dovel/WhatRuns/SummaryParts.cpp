/*
 * Shows each part as whatRunsPieces lays it out, and keeps the whole text of any part isCut finds
 * cut.
 */
#include "Dovel/WhatRuns/SummaryParts.hpp"

#include <string>

namespace dovel {

ShownText SummaryParts::operator()(std::string_view text, WhatRunsPart part) {
  auto pieces = whatRunsPieces(text, room_, drawing_);
  // Kept in call order with the row's face, so takeCut hands them back as the row names them.
  if (isCut(pieces)) cut_.push_back({.text = std::string(text), .part = part, .face = SheetFace::row});
  return pieces;
}

}  // namespace dovel
