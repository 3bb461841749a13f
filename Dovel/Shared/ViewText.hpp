#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFont>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <string_view>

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

// A widget's name as a sentence shows it: each control character and each
// character that shows nothing as its escape, by the rule the command line
// prints names by, right-to-left letters held so that they reorder nothing
// around them.
QString nameInSentence(std::string_view name);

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
  // A text of what runs, a command and an action's summary pieces, as
  // WhatRunsText shows them: marks in `markColor`, foreign text in `foreignInk`.
  Q_INVOKABLE static QString whatRunsLine(const QString& text);
  Q_INVOKABLE static QString whatRunsLines(const QString& command, const QFont& font, qreal width,
                                           const QColor& markColor, const QColor& foreignInk);
  Q_INVOKABLE static QString shownRichText(const QVariantList& pieces, const QColor& markColor,
                                           const QColor& foreignInk);
  // A widget's name in a sentence (nameInSentence), the sentence fitting
  // `lines` lines of `width` (sentenceFittingName).
  Q_INVOKABLE static QString sentenceWithName(const QString& sentence, const QString& name, const QFont& font,
                                              qreal width, int lines);
};

}  // namespace dovel
