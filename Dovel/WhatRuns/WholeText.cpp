#include "Dovel/WhatRuns/WholeText.hpp"

#include <QCoreApplication>

#include <algorithm>

namespace dovel {

bool isCut(const ShownText& pieces) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [](const ShownPiece& piece) { return piece.kind == ShownPiece::Kind::note; });
}

namespace {

// What each part is called: over it opened whole, and on its "Show all"
// where a row cuts more than one part.
struct PartWords {
  const char* title;
  const char* showing;
};

PartWords wordsFor(WhatRunsPart part) {
  switch (part) {
    case WhatRunsPart::command:
      return {"The whole command", "Show the whole command"};
    case WhatRunsPart::program:
      return {"The whole program", "Show the whole program"};
    case WhatRunsPart::script:
      return {"The whole script path", "Show the whole script path"};
    case WhatRunsPart::method:
      return {"The whole method", "Show the whole method"};
    case WhatRunsPart::address:
      return {"The whole address", "Show the whole address"};
    case WhatRunsPart::type:
      return {"The whole type", "Show the whole type"};
  }
  return {"", ""};
}

}  // namespace

QString wholeTitle(WhatRunsPart part) { return QCoreApplication::translate("WholeText", wordsFor(part).title); }

QString showWholeNaming(WhatRunsPart part) { return QCoreApplication::translate("WholeText", wordsFor(part).showing); }

}  // namespace dovel
