#pragma once

#include <QString>
#include <QVariantList>

#include <limits>
#include <string_view>
#include <vector>

#include "Dovel/WhatRuns/WhatRunsCharacters.hpp"

namespace dovel {

// One piece of a text of what runs as a view shows it.
struct ShownPiece {
  enum class Kind {
    written,  // as written: printable ASCII, spaces, the views' own words
    foreign,  // text outside ASCII that shows as itself, marked as such
    mark,     // an escape, or a mark for a run of characters ("␣×40")
    note,     // words on what a long text's middle holds, which is not shown
  };
  QString text;
  Kind kind = Kind::written;
  bool endsLine = false;  // a mark that stands for line breaks: a command's line ends after it
  // A mark that stands for blanks the shell ends a word at (spaces, tabs):
  // a line may end beside it.
  bool endsWord = false;
  friend bool operator==(const ShownPiece&, const ShownPiece&) = default;
};
using ShownText = std::vector<ShownPiece>;

// How much of a long text shows whole: its character cells and its lines
// (a line break and the mark for a run of them end one line). A text past
// either shows a head of three quarters of each and a tail of a quarter.
struct ShownRoom {
  int cells = 0;
  int lines = 0;
};
// What runs on the consent sheet: every line a person reads through, in
// the rows' scrolling list.
constexpr ShownRoom commandRoom{32000, 800};
// Everything, however long.
constexpr ShownRoom wholeRoom{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
// The least a text shows in the rows of a sheet whose room is spent: a
// head and a tail of a few lines.
constexpr ShownRoom fewRoom{480, 12};

// The room a sheet's rows share: the texts they show (commands, programs,
// paths, addresses) take commandRoom among them, each in turn, so that
// the rows of a widget of many long actions lay out no more than those of
// one; a text past what is left shows within fewRoom, its whole one step
// away.
class SheetRoom {
 public:
  // The room the next text may take.
  [[nodiscard]] ShownRoom next() const;
  // `shown` took its room.
  void spend(const ShownText& shown);

 private:
  ShownRoom left_ = commandRoom;
};

// `text` in pieces by whatRunsCharacters: escaped characters are marks, and
// foreign text is set apart. More than three of one escape in a row fold
// to one mark with their count ("\t×80"), and so do more than eight spaces
// ("␣×40"); a run of several kinds of blanks, line breaks among them, or
// of escaped marks on one character, that would take more than 16 cells
// folds to one mark: its repeating part and the count ("(␣×8\u00a0)×60"),
// else each kind with its count, in order of first showing
// ("{␣×480,\u00a0×60}"). So the whole of a text stays in view. A text
// past `room` shows its head and its tail, each ending at a space, a tab
// or a line break (only a word longer than the room is cut inside),
// around a note of what lies between them: how many characters, how many
// outside ASCII, and each kind of escape with its count. Linear in the text.
// Characters show as `drawing` draws them: the sheet's, in the face that
// shows the text (SheetDrawing); without one, as the command face draws
// them, the text alone on a sheet of its own.
ShownText whatRunsPieces(std::string_view text, ShownRoom room, CharacterDrawing& drawing);
ShownText whatRunsPieces(std::string_view text, ShownRoom room = commandRoom);

// `sentence` (the views' own words) with each "%1", "%2" … replaced by the
// pieces of `parts` in that order.
ShownText sentenceWith(const QString& sentence, const std::vector<ShownText>& parts);

// The pieces' texts one after the other: what a screen reader says and a test reads.
QString plainText(const ShownText& pieces);

// Pieces to and from the views' lists: {text, kind, endsLine, endsWord}.
QVariantList toQml(const ShownText& pieces);
ShownText shownTextFromQml(const QVariantList& pieces);

}  // namespace dovel
