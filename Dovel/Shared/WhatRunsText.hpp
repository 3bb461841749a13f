#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>
#include <vector>

namespace dovel {

// One piece of a text of what runs as a view shows it: text as written, or
// a mark that stands for characters that would not show as themselves.
struct ShownPiece {
  QString text;
  bool mark = false;
  friend bool operator==(const ShownPiece&, const ShownPiece&) = default;
};

// `text` in pieces by the rule the command line prints names by
// (escapedControls): a line break, a tab, a carriage return, any other
// control and each character that shows nothing or turns the text around
// (a direction control, a zero-width space) is a mark, its escape ("\n",
// "\t", "\r", "\u202e", "\u200b"). More than three of one escape in a row
// fold to one mark with their count ("\t×80"), and so do more than eight
// spaces ("␠×40"), so that the whole of a text stays in view.
std::vector<ShownPiece> whatRunsPieces(std::string_view text);

// The pieces as one line of plain text, held in place among the words
// around it by direction marks where it holds right-to-left letters, so
// that it never turns a view's own words around: a program's name, a
// script's path, an address, a name.
QString whatRunsLine(std::string_view text);

// A command as rich text in lines no wider than `width` in `font`: lines
// end at its spaces and after each line break it holds (shown by its mark);
// a word longer than a line goes on to the next with a continuation mark
// ("↩") at the end of each line it fills. Marks take `markColor`; each word
// is held in place, so that right-to-left letters never reorder the words.
QString whatRunsLines(std::string_view command, const QFont& font, qreal width, const QColor& markColor);

}  // namespace dovel
