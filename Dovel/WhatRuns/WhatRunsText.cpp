#include "Dovel/WhatRuns/WhatRunsText.hpp"

#include <QFontMetricsF>
#include <QHash>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace dovel {

namespace {

using Kind = ShownPiece::Kind;

constexpr QChar continuation(0x21A9);
constexpr QChar leftToRightMark(0x200E);

bool isRightToLeft(char32_t code) {
  const auto direction = QChar::direction(code);
  return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
}

// --- Lines of a command ---

bool endsLine(const ShownPiece& piece) { return piece.kind == Kind::mark && piece.endsLine; }
bool isSpaces(const ShownPiece& piece) {
  if (piece.kind == Kind::mark) return piece.endsWord && !piece.endsLine;
  return piece.text == QStringLiteral(" ");
}

// The pieces one by one as they lay out: each space, each grapheme of text,
// each word of a note and each mark whole.
std::vector<ShownPiece> atoms(const ShownText& pieces) {
  std::vector<ShownPiece> out;
  for (const auto& piece : pieces) {
    if (piece.kind == Kind::mark) {
      out.push_back(piece);
      continue;
    }
    const auto boundaries = piece.kind == Kind::note ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme;
    QTextBoundaryFinder finder(boundaries, piece.text);
    qsizetype start = 0;
    for (auto end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
      if (end > start) out.push_back({.text = piece.text.mid(start, end - start), .kind = piece.kind});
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
  // Nothing takes less room than none: what follows never moves back over it.
  const auto advance = [&](const QString& text) {
    auto found = advances.constFind(text);
    if (found == advances.constEnd())
      found = advances.insert(text, std::max(metrics.horizontalAdvance(text), qreal(0)));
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
    // A note has lines of its own.
    const bool note = atoms[index].kind == Kind::note;
    const bool afterNote = !lines.back().empty() && lines.back().back().kind == Kind::note;
    if (note != afterNote && !lines.back().empty()) newLine();
    if (isSpaces(atoms[index])) {
      // A space at a line's end hangs past it; a mark for many goes on to the next.
      const qreal spaceWidth = advance(atoms[index].text);
      if (atoms[index].kind == Kind::mark && used + spaceWidth > width && !lines.back().empty()) newLine();
      lines.back().push_back(atoms[index]);
      used += spaceWidth;
      ++index;
      continue;
    }
    // A word: up to the next space, or through the next line break.
    auto end = index;
    qreal wordWidth = 0;
    bool breaksAfter = false;
    while (end < atoms.size() && !isSpaces(atoms[end]) && !breaksAfter && (atoms[end].kind == Kind::note) == note) {
      wordWidth += advance(atoms[end].text);
      breaksAfter = endsLine(atoms[end]);
      ++end;
    }
    if (used + wordWidth > width && !lines.back().empty()) newLine();
    for (; index < end; ++index) {
      const qreal atomWidth = advance(atoms[index].text);
      const bool last = index + 1 == end;
      if (used + atomWidth + (last ? 0 : continuationWidth) > width && used + wordWidth > width &&
          !lines.back().empty()) {
        lines.back().push_back({.text = QString(continuation), .kind = Kind::mark});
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

// A piece as styled text, every space kept as it is (styled text folds a run of spaces to one).
QString styledSpan(const ShownPiece& piece, const ShownColors& colors) {
  const auto escaped = piece.text.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;"));
  switch (piece.kind) {
    case Kind::written:
      return escaped;
    case Kind::foreign:
      return QStringLiteral("<font color=\"%1\"><u>%2</u></font>")
          .arg(colors.foreign.name(),
               heldLeftToRight(piece.text).toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;")));
    case Kind::mark:
      return QStringLiteral("<font color=\"%1\">%2</font>").arg(colors.mark.name(), escaped);
    case Kind::note:
      return QStringLiteral("<font color=\"%1\"><i>%2</i></font>").arg(colors.mark.name(), escaped);
  }
  return escaped;
}

// Atoms of one kind in a row share a span.
QString richRun(const Line& atoms, const ShownColors& colors) {
  QString rich;
  for (std::size_t index = 0; index < atoms.size();) {
    ShownPiece run = atoms[index];
    auto end = index + 1;
    while (end < atoms.size() && atoms[end].kind == run.kind && run.kind != Kind::mark) run.text += atoms[end++].text;
    rich += styledSpan(run, colors);
    index = end;
  }
  return rich;
}
}  // namespace

QString heldLeftToRight(const QString& text) {
  QString held;
  held.reserve(text.size() + 2);
  bool inRun = false;
  for (const auto code : text.toUcs4()) {
    const auto character = static_cast<char32_t>(code);
    if (isRightToLeft(character)) {
      inRun = true;
    } else if (inRun && QChar::direction(character) != QChar::DirNSM) {
      held += leftToRightMark;
      inRun = false;
    }
    held += QString::fromUcs4(&character, 1);
  }
  if (inRun) held += leftToRightMark;
  return held;
}

QColor foreignInk(bool dark) { return dark ? QColor(0x5f, 0xd4, 0xcf) : QColor(0x00, 0x70, 0x7a); }

ShownLines shownLines(const ShownText& pieces, const QFont& font, qreal width, const ShownColors& colors) {
  ShownLines lines{.plain = plainText(pieces)};
  for (const auto& line : laidOut(atoms(pieces), QFontMetricsF(font), width))
    lines.styled.append(leftToRightMark + richRun(line, colors));
  lines.cut =
      std::any_of(pieces.begin(), pieces.end(), [](const ShownPiece& piece) { return piece.kind == Kind::note; });
  return lines;
}

ShownLines whatRunsLines(std::string_view command, ShownRoom room, const QFont& font, qreal width,
                         const ShownColors& colors) {
  return shownLines(whatRunsPieces(command, room), font, width, colors);
}

}  // namespace dovel
