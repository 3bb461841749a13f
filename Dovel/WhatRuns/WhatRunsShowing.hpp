#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "Dovel/WhatRuns/WhatRunsFaces.hpp"
#include "Dovel/WhatRuns/WhatRunsPieces.hpp"

namespace dovel {

// One sheet's showing of what runs, as QML holds it: the SheetDrawing of
// each of its faces, which decide every text the sheet shows (the name in
// its question, its rows' summaries, its commands, a whole command), so
// that the sheet spends one budget of measures and shows each text alike
// wherever it shows it, and the room its rows share. Made with the question the
// sheet asks (the consent request, a built-in's preview) by the object that
// owns that question, which keeps it while the question shows; the views
// hand it to ViewText. Used on the GUI thread.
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

 private:
  MeasuresLeft left_;
  SheetDrawing command_{sheetDrawnCharacters(SheetFace::command), left_};
  SheetDrawing row_{sheetDrawnCharacters(SheetFace::row), left_};
  SheetDrawing title_{sheetDrawnCharacters(SheetFace::title), left_};
  SheetRoom rowsRoom_;
};

}  // namespace dovel
