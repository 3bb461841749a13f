#include "Dovel/WhatRuns/WholeText.hpp"

#include <QCoreApplication>

#include <algorithm>

namespace dovel {

bool isCut(const ShownText& pieces) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [](const ShownPiece& piece) { return piece.kind == ShownPiece::Kind::note; });
}

QString wholeTitle(WhatRunsPart part) {
  const auto said = [](const char* words) { return QCoreApplication::translate("WholeText", words); };
  switch (part) {
    case WhatRunsPart::command:
      return said("The whole command");
    case WhatRunsPart::program:
      return said("The whole program");
    case WhatRunsPart::script:
      return said("The whole script path");
    case WhatRunsPart::method:
      return said("The whole method");
    case WhatRunsPart::address:
      return said("The whole address");
    case WhatRunsPart::type:
      return said("The whole type");
  }
  return {};
}

QString showWholeNaming(WhatRunsPart part) {
  const auto said = [](const char* words) { return QCoreApplication::translate("WholeText", words); };
  switch (part) {
    case WhatRunsPart::command:
      return said("Show the whole command");
    case WhatRunsPart::program:
      return said("Show the whole program");
    case WhatRunsPart::script:
      return said("Show the whole script path");
    case WhatRunsPart::method:
      return said("Show the whole method");
    case WhatRunsPart::address:
      return said("Show the whole address");
    case WhatRunsPart::type:
      return said("Show the whole type");
  }
  return {};
}

}  // namespace dovel
