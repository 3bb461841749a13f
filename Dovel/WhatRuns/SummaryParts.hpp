#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "Dovel/WhatRuns/WhatRunsPieces.hpp"
#include "Dovel/WhatRuns/WholeText.hpp"

namespace dovel {

// The parts of a row's summary that name what runs (a program, a script's
// path, an address), each as whatRunsPieces shows it by the row's
// `drawing` within `room`. Each part it cuts is kept whole, in order, for
// its "Show all".
class SummaryParts {
 public:
  // `drawing` is not owned and outlives this.
  SummaryParts(CharacterDrawing& drawing, ShownRoom room) : drawing_(drawing), room_(room) {}

  ShownText operator()(std::string_view text, WhatRunsPart part);
  // The parts cut, taken from it.
  [[nodiscard]] std::vector<WholeText> takeCut() { return std::move(cut_); }

 private:
  CharacterDrawing& drawing_;  // not owned
  ShownRoom room_;
  std::vector<WholeText> cut_;
};

}  // namespace dovel
