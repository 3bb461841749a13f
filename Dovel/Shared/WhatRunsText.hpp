#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

#include "Dovel/Shared/WhatRunsPieces.hpp"

namespace dovel {

// `text` as one line of plain text for a label, by whatRunsPieces:
// right-to-left letters held so that they never carry the characters
// beside them along, and a line that holds them kept in its place among
// the words around it.
QString whatRunsLine(std::string_view text);

// How a view sets pieces apart: marks and notes in `mark`; foreign text in
// `foreign`, underlined.
struct ShownColors {
  QColor mark;
  QColor foreign;
};

// The pieces as styled text (which rich text reads too), wrapping as a
// paragraph does.
QString shownRichText(const ShownText& pieces, const ShownColors& colors);

// A command as rich text in lines no wider than `width` in `font`: lines
// end at its blanks and after each line break it holds (shown by its mark);
// a word longer than a line goes on to the next with a continuation mark
// ("↩") at the end of each line it fills; a note of a long command's middle
// has lines of its own. Every line reads left to right in the order the
// shell reads the command: right-to-left letters never reorder or mirror
// what stands beside them. Lays out commandRoom at most.
QString whatRunsLines(std::string_view command, const QFont& font, qreal width, const ShownColors& colors);

// `text` with a left-to-right mark after each run of right-to-left letters
// (and the marks on them), so that no neutral character or digit beside
// them is drawn in their direction or mirrored ("א;1>2" never reads
// "2<1;א"), each run still reading right to left inside.
QString heldLeftToRight(const QString& text);

}  // namespace dovel
