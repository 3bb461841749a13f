#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFont>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <string_view>

#include "Dovel/WhatRuns/WhatRunsPieces.hpp"
#include "Dovel/WhatRuns/WhatRunsShowing.hpp"

namespace dovel {

// When a widget was published, as its row shows it: "Mar 5 · 2:07 PM" in
// `locale`'s words and the local time zone; "—" when unknown.
QString publishedText(std::optional<double> secondsSince1970, const QLocale& locale);

// The settings menu's gallery item, with the count of built-in updates.
QString browseWidgetsTitle(int updates);

// Styled text with a no-break space ("&nbsp;": styled text reads a raw one
// as a space) between its last two words, so that a wrapped text never ends
// on a line of one word. Markup tags are left whole.
QString lastWordsJoined(const QString& text);

// A widget's name as a sentence shows it: by the rule of what runs
// (whatRunsPieces) as `drawing` (the sheet's) draws it, whole, however long.
ShownText nameInSentence(std::string_view name, CharacterDrawing& drawing);

// Rich text of a sentence whose backticked parts are code: those in the
// monospaced face without their backticks, everything escaped, so outside
// words (a path) show as they are. An unpaired backtick makes the rest code.
QString codeFaced(const QString& text);

// Texts the views compute, as the QML singleton `ViewText`.
class ViewText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit ViewText(QObject* parent = nullptr);

  // `seconds` is a number, or undefined/null when the widget has no date.
  Q_INVOKABLE static QString published(const QVariant& seconds);
  Q_INVOKABLE static QString browseWidgets(int updates);
  // The device tints in menu order: a list of {index, name}.
  Q_INVOKABLE static QVariantList birdMenu();
  Q_INVOKABLE static QString lastWordsJoined(const QString& text);
  Q_INVOKABLE static QString codeFaced(const QString& text);
  // The faces what runs shows in on the consent sheet (WhatRunsFaces).
  Q_PROPERTY(QFont commandFace READ commandFace CONSTANT)
  Q_PROPERTY(QFont rowFace READ rowFace CONSTANT)
  Q_PROPERTY(QFont titleFace READ titleFace CONSTANT)
  [[nodiscard]] static QFont commandFace();
  [[nodiscard]] static QFont rowFace();
  [[nodiscard]] static QFont titleFace();
  Q_INVOKABLE static QColor foreignInk(bool dark);
  // An action's pieces (its summary's, its command's) in lines of `width`,
  // as WhatRunsText lays them out: {lines (styled text), text (plain),
  // cut (a note stands for what is not shown)}.
  Q_INVOKABLE static QVariantMap shownLines(const QVariantList& pieces, const QFont& font, qreal width,
                                            const QColor& markColor, const QColor& foreignInk);
  // The whole of a text a row shows cut so, kept by the sheet's `showing`
  // as `whole` (see actionVariants), by the drawing of the face it shows in
  // (`font`); without one, nothing.
  Q_INVOKABLE static QVariantMap wholeLines(WhatRunsShowing* showing, int whole, const QFont& font, qreal width,
                                            const QColor& markColor, const QColor& foreignInk);
  // A widget's name in a sentence (nameInSentence, as the sheet's `showing`
  // decides), the sentence fitting `lines` lines of `width`
  // (sentenceFittingName); without a showing, the sentence without the name.
  Q_INVOKABLE static QString sentenceWithName(WhatRunsShowing* showing, const QString& sentence, const QString& name,
                                              const QFont& font, qreal width, int lines);
};

}  // namespace dovel
