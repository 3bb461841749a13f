#pragma once

#include <QString>

#include <string>

#include "Dovel/WhatRuns/WhatRunsFaces.hpp"
#include "Dovel/WhatRuns/WhatRunsPieces.hpp"

namespace dovel {

// What a text of what runs is, as a sheet names it when it opens it whole.
enum class WhatRunsPart { command, program, script, method, address, type };

// A text of what runs that a sheet shows cut, its head and its tail around
// a note: kept whole, so that its "Show all" opens it as the sheet shows it,
// by the drawing of the face it shows in.
struct WholeText {
  std::string text;
  WhatRunsPart part = WhatRunsPart::command;
  SheetFace face = SheetFace::command;
};

// Whether `pieces` show a head and a tail around a note on what is not shown.
bool isCut(const ShownText& pieces);

// The title over a part opened whole: "The whole address".
QString wholeTitle(WhatRunsPart part);
// The "Show all" of a part in a row that cuts more than one: "Show the whole address".
QString showWholeNaming(WhatRunsPart part);

}  // namespace dovel
