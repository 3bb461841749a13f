#pragma once

#include <QFont>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Dovel/WhatRuns/WhatRunsCharacters.hpp"

namespace dovel {

// The faces the consent sheet shows what runs in, from the application's font.
struct WhatRunsFaces {
  QFont command;  // a command's lines: fixed-width
  QFont row;      // a row's summary ("Launch …")
  QFont title;    // the widget's name in the question
};
WhatRunsFaces whatRunsFaces();

// Which characters `faces` draw as themselves, as the views draw them, a
// line clipped to its height: each face (or the face it falls back to) has
// a glyph of its own for the character, not the box for a missing one,
// gives it room (a positive advance) and ink inside its line that stands
// apart from the background in the light look and in the dark one. A mark
// is drawn on the character it stands on: by that character's own face
// (else it floats free of it), adding ink inside the line, taking no room
// back. Each character, and each mark on each base, is measured once and
// kept. Thread-safe; needs the Qt application.
class DrawnCharacters {
 public:
  explicit DrawnCharacters(std::vector<QFont> faces);
  DrawnCharacters(const DrawnCharacters&) = delete;
  DrawnCharacters& operator=(const DrawnCharacters&) = delete;

  // Whether the faces draw `code` alone, or `mark` on `base`. One not
  // measured yet is measured while `budget` lasts, each measure spending
  // one; past it, it counts as not drawn and is not kept.
  bool draws(char32_t code, int& budget);
  bool drawsOn(char32_t base, char32_t mark, int& budget);
  // How many characters, and marks on a base, have been measured.
  std::size_t measuredCount();

 private:
  bool measured(std::uint64_t key, char32_t base, char32_t mark, int& budget);

  const std::vector<QFont> faces_;  // constant after construction
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::unordered_map<std::uint64_t, bool> known_;
};

// The measures one text may spend on characters new to the faces: a text
// of more (a crafted one, tens of thousands of distinct characters) never
// holds the view up for long; those it leaves show as escapes, and a later
// text measures on. Real text holds a few hundred distinct characters.
constexpr int newMeasuresPerText = 2048;

// One text's drawing by `faces`, spending at most `newMeasures` measures.
class DrawingWithin : public CharacterDrawing {
 public:
  DrawingWithin(DrawnCharacters& faces, int newMeasures) : faces_(faces), left_(newMeasures) {}
  bool draws(char32_t code) override { return faces_.draws(code, left_); }
  bool drawsOn(char32_t base, char32_t mark) override { return faces_.drawsOn(base, mark, left_); }

 private:
  DrawnCharacters& faces_;  // not owned; outlives this
  int left_;
};

// The consent sheet's faces, made on first use.
DrawnCharacters& sheetDrawnCharacters();

}  // namespace dovel
