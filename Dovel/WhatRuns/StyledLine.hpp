#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>
#include <span>
#include <vector>

#include "Dovel/WhatRuns/WhatRunsPieces.hpp"

namespace dovel {

// How a view sets pieces apart: marks and notes in `mark`; foreign text in
// `foreign`, underlined.
struct ShownColors {
  QColor mark;
  QColor foreign;
};

// Pieces on one line, as a view's Text draws it: given `styled` as styled
// text, the Text lays out `text` with `formats` (each span's colour,
// underline and italic), so laying these out is laying out the line drawn.
struct StyledLine {
  QString styled;
  QString text;
  QList<QTextLayout::FormatRange> formats;
  std::vector<qsizetype> ends;  // where each piece ends in `text`
};

// `pieces` as one line: it starts with a left-to-right mark; pieces of one
// kind in a row share a span, marks with the plain spaces between them;
// every space is kept (styled text folds a run of spaces to one);
// right-to-left letters are held (heldLeftToRight). Outside text is
// escaped, never read as markup.
StyledLine styledLine(std::span<const ShownPiece> pieces, const ShownColors& colors);

// How wide the Text draws `line` in `font`, the spaces it ends with included.
qreal drawnWidth(const StyledLine& line, const QFont& font);

// How many of its pieces, from its start, `line` draws within `width` in
// `font`; and how wide the whole line is drawn, when it fits whole.
struct PiecesWithin {
  std::size_t count = 0;
  std::optional<qreal> wholeWidth;
};
PiecesWithin piecesWithin(const StyledLine& line, const QFont& font, qreal width);

// `text` with a left-to-right mark after each run of right-to-left letters
// (and the marks on them), so that no neutral character or digit beside
// them is drawn in their direction or mirrored ("א;1>2" never reads
// "2<1;א"), each run still reading right to left inside.
QString heldLeftToRight(const QString& text);

}  // namespace dovel
