#pragma once

#include <QColor>
#include <QFont>

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "Dovel/WhatRuns/WhatRunsCharacters.hpp"

namespace dovel {

// The faces the consent sheet shows what runs in, from the application's font.
struct WhatRunsFaces {
  QFont command;  // a command's lines: fixed-width
  QFont row;      // a row's summary ("Launch …")
  QFont title;    // the widget's name in the question
};
WhatRunsFaces whatRunsFaces();

// A face and the colour its text is drawn in, in the light look and in the
// dark one.
struct InkedFace {
  QFont face;
  std::array<QColor, 2> ink;  // light, dark
};

// Where the consent sheet shows what runs: a command's lines (its row and
// the whole command), the rows' summaries (a program, a path, an address)
// and the widget's name in the question.
enum class SheetFace { command, row, title };
// The face the sheet draws there, in the colour it draws what runs in: the
// commands and the summaries in foreignInk, the name in the look's ink.
InkedFace sheetInkedFace(SheetFace where);

// Which characters `face` draws as itself, as the views draw it, a line
// clipped to its height: the face (or the face it falls back to) has a
// glyph of its own for the character, not the box for a missing one, gives
// it room (a positive advance) and ink inside its line that stands apart
// from the background, in the colour the face draws it in, in the light
// look and in the dark one. A mark is drawn on the character it stands on:
// by that character's own face (else it floats free of it), adding ink
// inside the line that a person sees, taking no room back. Each character,
// and each mark on each base, is measured once and kept, up to `capacity`
// kept at once: past it, what was kept is forgotten and measured again when
// asked. Thread-safe; needs the Qt application.
class DrawnCharacters {
 public:
  explicit DrawnCharacters(InkedFace face, std::size_t capacity = keptMeasures);
  DrawnCharacters(const DrawnCharacters&) = delete;
  DrawnCharacters& operator=(const DrawnCharacters&) = delete;

  // The measures kept at once: a few sheets' worth of characters, about a
  // megabyte.
  static constexpr std::size_t keptMeasures = 16384;

  // Whether the face draws `code` alone, or `mark` on `base`. One not
  // measured yet is measured while `budget` lasts, each measure spending
  // one; past it, it counts as not drawn and is not kept.
  bool draws(char32_t code, int& budget);
  bool drawsOn(char32_t base, char32_t mark, int& budget);
  // How many measures have been made, and how many are kept.
  std::size_t measuredCount();
  std::size_t keptCount();

 private:
  bool measured(std::uint64_t key, char32_t base, char32_t mark, int& budget);

  const InkedFace face_;  // constant after construction
  const std::size_t capacity_;
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::unordered_map<std::uint64_t, bool> known_;
  std::size_t measures_ = 0;
};

// The measures one sheet may spend on characters new to its faces, over
// everything it shows (the name in its question, its rows, a whole
// command): a sheet of more (a crafted widget, hundreds of thousands of
// distinct characters) still comes up within a fraction of a second; what
// it leaves shows as escapes. Real text holds a few hundred distinct
// characters.
constexpr int measuresPerSheet = 2048;

// The measures a sheet has left, which its faces share.
struct MeasuresLeft {
  int count = measuresPerSheet;
};

// What one sheet shows as itself in one of its faces: of the characters
// new to `face` it meets, it measures while the sheet has measures `left`;
// past them, a character it has not decided on counts as not drawn. Each
// answer, once given, holds for the sheet's life, whatever the face
// measures or forgets meanwhile, so that a text shows alike wherever the
// sheet shows it. Not thread-safe: one sheet's texts are made on one thread.
class SheetDrawing : public CharacterDrawing {
 public:
  // `face` and `left` are not owned and outlive this.
  SheetDrawing(DrawnCharacters& face, MeasuresLeft& left) : face_(face), left_(left) {}
  SheetDrawing(const SheetDrawing&) = delete;
  SheetDrawing& operator=(const SheetDrawing&) = delete;

  bool draws(char32_t code) override;
  bool drawsOn(char32_t base, char32_t mark) override;

 private:
  bool decided(char32_t base, char32_t mark);  // a character alone has base 0

  DrawnCharacters& face_;  // not owned; outlives this
  MeasuresLeft& left_;     // not owned; outlives this
  // Every answer given while measures were left. Once they run out, only
  // these hold: the face's kept measures are no longer asked, so that
  // nothing decided then can change.
  std::unordered_map<std::uint64_t, bool> answers_;
};

// What the consent sheet's faces draw, made on first use.
DrawnCharacters& sheetDrawnCharacters(SheetFace where);

}  // namespace dovel
