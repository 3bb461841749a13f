#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

#include "Dovel/WhatRuns/StyledLine.hpp"
#include "Dovel/WhatRuns/WhatRunsPieces.hpp"

namespace dovel {

// The ink of text outside ASCII in what runs, in the light or the dark look.
QColor foreignInk(bool dark);

// Pieces laid out in lines, each drawn by a label of its own.
struct ShownLines {
  // Each line as styled text: marks and foreign text in their colours,
  // every space kept; it starts with a left-to-right mark.
  QStringList styled;
  QString plain;     // the pieces' texts: what a screen reader says
  bool cut = false;  // a note stands for a part not shown
};

// Pieces in lines no wider than `width` in `font`, each as a view's Text
// draws it (StyledLine), every space on it included: lines end after their
// spaces and blanks and after each line break (shown by its mark), a word
// going on to the next line with the spaces after it when they do not all
// fit; a word longer than a line, or a mark wider than one, goes on to the
// next with a continuation mark ("↩") at the end of each line it fills; a
// note of a long text's middle has lines of its own.
// Only a line of one grapheme can be wider; a grapheme joins a few
// characters at most (whatRunsCharacters). Every line reads left to right
// in the order the shell reads the text: right-to-left letters never
// reorder or mirror what stands beside them. Linear in the pieces.
ShownLines shownLines(const ShownText& pieces, const QFont& font, qreal width, const ShownColors& colors);

// A command's lines: its pieces within `room` (commandRoom on the sheet).
ShownLines whatRunsLines(std::string_view command, ShownRoom room, const QFont& font, qreal width,
                         const ShownColors& colors);

}  // namespace dovel
