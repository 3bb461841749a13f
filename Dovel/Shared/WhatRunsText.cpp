#include "Dovel/Shared/WhatRunsText.hpp"

#include <QFontMetricsF>
#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "DovelKit/Text/EscapedControls.hpp"

namespace dovel {

namespace {

constexpr int foldedEscapes = 3;  // more of one escape in a row than this fold
constexpr int foldedSpaces = 8;   // and more spaces than this
constexpr QChar continuation(0x21A9);
// Set on both sides of a text with right-to-left letters, it keeps the
// text in its place among the words around it.
constexpr QChar leftToRightMark(0x200E);

QString counted(const QString& mark, int count) { return mark + QStringLiteral("×") + QString::number(count); }

// Plain text, each run of many spaces folded to a mark.
void appendPlain(std::vector<ShownPiece>& pieces, const QString& plain) {
  qsizetype start = 0;
  qsizetype index = 0;
  while (index < plain.size()) {
    if (plain[index] != u' ') {
      ++index;
      continue;
    }
    auto end = index;
    while (end < plain.size() && plain[end] == u' ') ++end;
    if (end - index > foldedSpaces) {
      if (index > start) pieces.push_back({plain.mid(start, index - start), false});
      pieces.push_back({counted(QStringLiteral("␠"), static_cast<int>(end - index)), true});
      start = end;
    }
    index = end;
  }
  if (start < plain.size()) pieces.push_back({plain.mid(start), false});
}

bool holdsRightToLeft(const QString& text) {
  const auto characters = text.toUcs4();
  return std::any_of(characters.begin(), characters.end(), [](char32_t c) {
    const auto direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL;
  });
}

bool isLineBreak(const ShownPiece& piece) { return piece.mark && piece.text.startsWith(QStringLiteral("\\n")); }
bool isSpaces(const ShownPiece& piece) {
  return piece.text == QStringLiteral(" ") || (piece.mark && piece.text.startsWith(u'␠'));
}

// The pieces one by one as they lay out: each space, each grapheme of text
// and each mark whole.
std::vector<ShownPiece> atoms(const std::vector<ShownPiece>& pieces) {
  std::vector<ShownPiece> out;
  for (const auto& piece : pieces) {
    if (piece.mark) {
      out.push_back(piece);
      continue;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece.text);
    qsizetype start = 0;
    for (auto end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
      if (end > start) out.push_back({piece.text.mid(start, end - start), false});
      start = end;
    }
  }
  return out;
}

using Line = std::vector<ShownPiece>;

// The atoms in lines no wider than `width`, as whatRunsLines says.
std::vector<Line> laidOut(const std::vector<ShownPiece>& atoms, const QFontMetricsF& metrics, qreal width) {
  // A command repeats few glyphs: each is measured once.
  QHash<QString, qreal> advances;
  const auto advance = [&](const QString& text) {
    auto found = advances.constFind(text);
    if (found == advances.constEnd()) found = advances.insert(text, metrics.horizontalAdvance(text));
    return *found;
  };
  const qreal continuationWidth = metrics.horizontalAdvance(continuation);
  std::vector<Line> lines(1);
  qreal used = 0;
  const auto newLine = [&] {
    lines.emplace_back();
    used = 0;
  };
  for (std::size_t index = 0; index < atoms.size();) {
    if (isSpaces(atoms[index])) {
      // A space at a line's end hangs past it; a mark for many goes on to the next.
      const qreal spaceWidth = advance(atoms[index].text);
      if (atoms[index].mark && used + spaceWidth > width && !lines.back().empty()) newLine();
      lines.back().push_back(atoms[index]);
      used += spaceWidth;
      ++index;
      continue;
    }
    // A word: up to the next space, or through the next line break.
    auto end = index;
    qreal wordWidth = 0;
    bool breaksAfter = false;
    while (end < atoms.size() && !isSpaces(atoms[end]) && !breaksAfter) {
      wordWidth += advance(atoms[end].text);
      breaksAfter = isLineBreak(atoms[end]);
      ++end;
    }
    if (used + wordWidth > width && !lines.back().empty()) newLine();
    for (; index < end; ++index) {
      const qreal atomWidth = advance(atoms[index].text);
      const bool last = index + 1 == end;
      if (used + atomWidth + (last ? 0 : continuationWidth) > width && used + wordWidth > width &&
          !lines.back().empty()) {
        lines.back().push_back({QString(continuation), true});
        newLine();
      }
      lines.back().push_back(atoms[index]);
      used += atomWidth;
      wordWidth -= atomWidth;
    }
    if (breaksAfter) newLine();
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

QString richLine(const Line& line, const QColor& markColor) {
  const QString markStart = QStringLiteral("<span style=\"color:%1\">").arg(markColor.name());
  QString rich;
  QString word;
  const auto endWord = [&] {
    if (word.isEmpty()) return;
    rich += holdsRightToLeft(word) ? leftToRightMark + word + leftToRightMark : word;
    word.clear();
  };
  for (const auto& atom : line) {
    if (atom.text == QStringLiteral(" ")) {
      endWord();
      rich += atom.text;
    } else if (atom.mark) {
      endWord();
      rich += markStart + atom.text.toHtmlEscaped() + QStringLiteral("</span>");
    } else {
      word += atom.text.toHtmlEscaped();
    }
  }
  endWord();
  return rich;
}

}  // namespace

std::vector<ShownPiece> whatRunsPieces(std::string_view text) {
  std::vector<ShownPiece> pieces;
  std::string escape;
  int repeats = 0;
  const auto endEscapes = [&] {
    if (repeats == 0) return;
    const auto mark = QString::fromStdString(escape);
    pieces.push_back({repeats > foldedEscapes ? counted(mark, repeats) : mark.repeated(repeats), true});
    repeats = 0;
  };
  forEachEscapedPiece(text, EscapeForm::text, [&](std::string_view piece, bool isEscape) {
    if (isEscape && repeats > 0 && piece == escape) {
      ++repeats;
      return;
    }
    endEscapes();
    if (isEscape) {
      escape = piece;
      repeats = 1;
    } else {
      appendPlain(pieces, QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())));
    }
  });
  endEscapes();
  return pieces;
}

QString whatRunsLine(std::string_view text) {
  QString line;
  for (const auto& piece : whatRunsPieces(text)) line += piece.text;
  return holdsRightToLeft(line) ? leftToRightMark + line + leftToRightMark : line;
}

QString whatRunsLines(std::string_view command, const QFont& font, qreal width, const QColor& markColor) {
  QStringList rich;
  for (const auto& line : laidOut(atoms(whatRunsPieces(command)), QFontMetricsF(font), width))
    rich.append(richLine(line, markColor));
  return QStringLiteral("<div style=\"white-space:pre\">") + rich.join(QStringLiteral("<br>")) +
         QStringLiteral("</div>");
}

}  // namespace dovel
