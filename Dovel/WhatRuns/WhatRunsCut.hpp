#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "Dovel/WhatRuns/WhatRunsCharacters.hpp"
#include "Dovel/WhatRuns/WhatRunsPieces.hpp"

namespace dovel {

// A piece of a text of what runs and the characters [first, last) it
// stands for.
struct ShownSpan {
  ShownPiece piece;
  std::size_t first = 0;
  std::size_t last = 0;
  int cells = 0;  // what it takes on a line
  int lines = 0;  // the lines it ends: one for a line break's mark
  // A space, a tab or a line break ends it: the text may be cut after it.
  bool breaksAfter = false;
};

// The spans of `text` (whose characters are `characters`) as pieces: all
// of them when they fit `room`, else the head and tail whatRunsPieces
// says, cut only after a span that breaks, around a note on the
// characters between. Spans of one kind in a row join into one piece.
ShownText cutToRoom(std::string_view text, const std::vector<WhatRunsCharacter>& characters,
                    const std::vector<ShownSpan>& spans, ShownRoom room);

}  // namespace dovel
