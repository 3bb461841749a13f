/*
 * Builds the texts the views show as free functions over C++ values. ViewText's static methods
 * expose them to QML, converting QVariant arguments and returning lists and maps that QML reads.
 * Layout of what runs comes from whatRunsPieces and shownLines, faces from whatRunsFaces, and
 * tints from DovelPalette.
 */
#include "Dovel/Shared/ViewText.hpp"

#include <QDateTime>

#include <cmath>

#include "Dovel/WhatRuns/SentenceFitting.hpp"
#include "Dovel/WhatRuns/WhatRunsFaces.hpp"
#include "Dovel/WhatRuns/WhatRunsText.hpp"
#include "DovelKit/Theme/DovelPalette.hpp"

namespace dovel {

QString publishedText(std::optional<double> secondsSince1970, const QLocale& locale) {
  // No value, or a non-finite one such as NaN, shows the dash.
  if (!secondsSince1970 || !std::isfinite(*secondsSince1970)) return QStringLiteral("—");
  // Seconds become whole milliseconds, rounded down: 1.2345 s gives 1234 ms.
  const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(*secondsSince1970 * 1000)));
  return locale.toString(when.toLocalTime(), QStringLiteral("MMM d · h:mm AP"));
}

QString browseWidgetsTitle(int updates) {
  if (updates <= 0) return QObject::tr("Browse widgets…");
  // Counts above 1 use the default locale's digits and grouping.
  return updates == 1 ? QObject::tr("Browse widgets… (1 update)")
                      : QObject::tr("Browse widgets… (%1 updates)").arg(QLocale().toString(updates));
}

QString lastWordsJoined(const QString& text) {
  bool inTag = false;
  bool wordSeen = false;
  // Walks back from the end. A '>' starts a tag, which is skipped up to its '<'. The first space
  // met after a word's letters becomes the no-break space, so "Open the file" gives "Open
  // the&nbsp;file". Spaces after the last word are passed over.
  for (auto i = text.size() - 1; i > 0; --i) {
    const QChar c = text[i];
    if (c == u'>') inTag = true;
    if (inTag) {
      if (c == u'<') inTag = false;
      continue;
    }
    if (c != u' ') {
      wordSeen = true;
    } else if (wordSeen) {
      return text.left(i) + QStringLiteral("&nbsp;") + text.mid(i + 1);
    }
  }
  // With no such space, as in a single word, the text comes back unchanged.
  return text;
}

ShownText nameInSentence(std::string_view name, CharacterDrawing& drawing) {
  return whatRunsPieces(name, wholeRoom, drawing);
}

QString codeFaced(const QString& text) {
  QString rich;
  const auto parts = text.split(u'`');
  for (qsizetype position = 0; position < parts.size(); ++position) {
    const auto escaped = parts[position].toHtmlEscaped();
    // Splitting on backticks puts code at odd positions: "run `ls` now" splits into "run ", "ls"
    // and " now", and only "ls" is set in monospace.
    rich += position % 2 == 1
                ? QStringLiteral("<span style=\"font-family: monospace\">") + escaped + QStringLiteral("</span>")
                : escaped;
  }
  return rich;
}

ViewText::ViewText(QObject* parent) : QObject(parent) {}

QString ViewText::published(const QVariant& seconds) {
  bool isNumber = false;
  const double value = seconds.toDouble(&isNumber);
  // A QVariant that is invalid, null or not a number gives no date.
  return publishedText(seconds.isValid() && !seconds.isNull() && isNumber ? std::optional(value) : std::nullopt,
                       QLocale::system());
}

QString ViewText::browseWidgets(int updates) { return browseWidgetsTitle(updates); }

QVariantList ViewText::birdMenu() {
  QVariantList entries;
  for (auto index : DovelPalette::birdMenuOrder) {
    // birdMenuOrder holds indexes into birdNames; each entry keeps the palette index next to its
    // name read as UTF-8.
    const auto name = DovelPalette::birdNames[static_cast<std::size_t>(index)];
    entries.append(QVariantMap{{"index", static_cast<int>(index)},
                               {"name", QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))}});
  }
  return entries;
}

QString ViewText::lastWordsJoined(const QString& text) { return dovel::lastWordsJoined(text); }

QString ViewText::codeFaced(const QString& text) { return dovel::codeFaced(text); }

QFont ViewText::commandFace() { return whatRunsFaces().command; }
QFont ViewText::rowFace() { return whatRunsFaces().row; }
QFont ViewText::titleFace() { return whatRunsFaces().title; }

QColor ViewText::foreignInk(bool dark) { return dovel::foreignInk(dark); }

namespace {
QVariantMap linesForQml(const ShownLines& lines) {
  // Renames the fields to the keys QML reads: styled to lines, plain to text.
  return {{"lines", lines.styled}, {"text", lines.plain}, {"cut", lines.cut}};
}
}  // namespace

QVariantMap ViewText::shownLines(const QVariantList& pieces, const QFont& font, qreal width, const QColor& markColor,
                                 const QColor& foreignInk) {
  return linesForQml(dovel::shownLines(shownTextFromQml(pieces), font, width, {markColor, foreignInk}));
}

QVariantMap ViewText::wholeLines(WhatRunsShowing* showing, int whole, const QFont& font, qreal width,
                                 const QColor& markColor, const QColor& foreignInk) {
  const auto* text = showing ? showing->whole(whole) : nullptr;
  // A missing showing, or no text kept under `whole`, gives empty lines.
  if (!text) return linesForQml({});
  const auto pieces = whatRunsPieces(text->text, wholeRoom, showing->drawing(text->face));
  return linesForQml(dovel::shownLines(pieces, font, width, {markColor, foreignInk}));
}

QString ViewText::sentenceWithName(WhatRunsShowing* showing, const QString& sentence, const QString& name,
                                   const QFont& font, qreal width, int lines) {
  // Without a showing, the name passed on is empty.
  if (!showing) return sentenceFittingName(sentence, {}, font, width, lines);
  return sentenceFittingName(sentence, nameInSentence(name.toStdString(), showing->title()), font, width, lines);
}

}  // namespace dovel
