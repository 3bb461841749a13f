#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <cstddef>
#include <utility>
#include <vector>

#include "Dovel/WhatRuns/WhatRunsFaces.hpp"
#include "Dovel/WhatRuns/WhatRunsPieces.hpp"
#include "Dovel/WhatRuns/WholeText.hpp"

namespace dovel {

// One sheet's showing of what runs, as QML holds it: the SheetDrawing of
// each of its faces, which decide every text the sheet shows (the name in
// its question, its rows' summaries, its commands, a whole text), so
// that the sheet spends one budget of measures and shows each text alike
// wherever it shows it; the room its rows share; and each text its rows
// show cut, whole, for its "Show all". Made with the question the sheet
// asks (the consent request, a built-in's preview) by the object that owns
// that question, which keeps it while the question shows; the views hand
// it to ViewText. Used on the GUI thread.
class WhatRunsShowing : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made with the question a sheet shows")

 public:
  explicit WhatRunsShowing(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] CharacterDrawing& command() { return command_; }
  [[nodiscard]] CharacterDrawing& row() { return row_; }
  [[nodiscard]] CharacterDrawing& title() { return title_; }
  [[nodiscard]] SheetRoom& rowsRoom() { return rowsRoom_; }
  [[nodiscard]] CharacterDrawing& drawing(SheetFace face) {
    return face == SheetFace::command ? command() : face == SheetFace::row ? row() : title();
  }

  // Keeps a text a row shows cut; the number its "Show all" opens it by.
  int keepWhole(WholeText whole) {
    wholes_.push_back(std::move(whole));
    return static_cast<int>(wholes_.size() - 1);
  }
  // The text kept by that number; null for none.
  [[nodiscard]] const WholeText* whole(int number) const {
    return number >= 0 && static_cast<std::size_t>(number) < wholes_.size() ? &wholes_[static_cast<std::size_t>(number)]
                                                                            : nullptr;
  }

 private:
  MeasuresLeft left_;
  SheetDrawing command_{sheetDrawnCharacters(SheetFace::command), left_};
  SheetDrawing row_{sheetDrawnCharacters(SheetFace::row), left_};
  SheetDrawing title_{sheetDrawnCharacters(SheetFace::title), left_};
  SheetRoom rowsRoom_;
  std::vector<WholeText> wholes_;
};

}  // namespace dovel
