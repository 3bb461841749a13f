#include "Dovel/WhatRuns/WhatRunsText.hpp"

#include <QFontMetricsF>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <optional>

namespace dovel {

namespace {

using Kind = ShownPiece::Kind;

constexpr QChar continuationMark(0x21A9);

// --- Lines of a command ---

bool endsLine(const ShownPiece& piece) { return piece.kind == Kind::mark && piece.endsLine; }
bool isPlainSpace(const ShownPiece& piece) { return piece.kind != Kind::mark && piece.text == QStringLiteral(" "); }
bool isSpaces(const ShownPiece& piece) {
  return isPlainSpace(piece) || (piece.kind == Kind::mark && piece.endsWord && !piece.endsLine);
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

// How far a line from `start` may reach: through a line break, up to where
// a note starts or ends (a note has lines of its own), or to the end; looked
// for among atoms of `reach` characters at most, so that a long text costs
// each line only what it may hold, whatever its atoms hold (an escape is
// one atom of six).
struct Reach {
  std::size_t end = 0;
  bool lineEnds = false;  // the line ends at `end` at the latest
};
Reach reachFrom(const std::vector<ShownPiece>& atoms, std::size_t start, qsizetype reach) {
  const bool note = atoms[start].kind == Kind::note;
  auto end = start;
  qsizetype reached = 0;
  while (end < atoms.size() && reached < reach) {
    if ((atoms[end].kind == Kind::note) != note) return {end, true};
    reached += atoms[end].text.size();
    if (endsLine(atoms[end++])) return {end, true};
  }
  return {end, end == atoms.size()};
}

struct LineEnd {
  std::size_t end = 0;
  bool continued = false;  // a word goes on past it, after the continuation mark
};

// Where a line from `start` ends, `last` at the latest, given that its atoms
// before `fit` fit its room. It holds whole words, each with the spaces
// after it, and marks for blanks, while they fit: it ends after its spaces,
// and every space on it is within its room. One alone on the line and wider
// than it takes what fits, at least one atom: a word is then cut, with the
// continuation mark after what fits beside it (`fitContinued`).
template <typename FitContinued>
LineEnd lineEnd(const std::vector<ShownPiece>& atoms, std::size_t start, std::size_t last, std::size_t fit,
                const FitContinued& fitContinued) {
  for (auto index = start; index < last;) {
    auto end = index + 1;
    auto wordEnd = index;
    if (isPlainSpace(atoms[index])) {
      while (end < last && isPlainSpace(atoms[end])) ++end;
    } else if (!isSpaces(atoms[index])) {
      // A word: up to the next space, or through the next line break.
      while (end < last && !isSpaces(atoms[end]) && !endsLine(atoms[end - 1])) ++end;
      wordEnd = end;
      while (end < last && isPlainSpace(atoms[end])) ++end;
    }
    if (end <= fit) {
      index = end;
      continue;
    }
    if (index > start) return {index, false};
    const auto held = std::max(fit, index + 1);
    if (wordEnd <= held) return {held, false};
    const auto cut = std::max(fitContinued(), index + 1);
    return {cut, cut < wordEnd};
  }
  return {last, false};
}

// How much of `atom` (a mark or a word of a note, wider than its line)
// starts a line of `width` with the continuation mark after it: one
// character at least, never all. Its characters are the sheet's own signs,
// ASCII and a few of one character each ("×", "␣", "…"), that join
// nothing: it may break between any two.
qsizetype headFitting(const ShownPiece& atom, const ShownPiece& continuation, const QFont& font, qreal width,
                      qreal continuationWidth, const ShownColors& colors) {
  std::vector<ShownPiece> characters;
  for (const QChar character : atom.text) characters.push_back({.text = QString(character), .kind = atom.kind});
  const auto fits = piecesWithin(styledLine(characters, colors), font, width - continuationWidth).count;
  auto head = std::clamp<qsizetype>(static_cast<qsizetype>(fits), 1, atom.text.size() - 1);
  for (; head > 1; --head) {
    const std::array line{ShownPiece{.text = atom.text.left(head), .kind = atom.kind}, continuation};
    if (drawnWidth(styledLine(line, colors), font) <= width) break;
  }
  return head;
}

// The atoms in lines no wider than `width` as the view draws them, as
// whatRunsLines says. Where a line ends comes from the line laid out whole,
// never from its characters measured alone: beside a letter of another
// script, a dash or a symbol is drawn in that letter's face, often wider.
// Each line is laid out from the atoms it may reach, then checked as drawn:
// one wider than its room (its end, or the continuation mark, drawn wider
// than beside what followed) ends earlier. A mark wider than a line, alone
// or beside its continuation mark, goes on to the next line as a long word
// does; only a grapheme is never broken.
QStringList laidOut(std::vector<ShownPiece> atoms, const QFont& font, qreal width, const ShownColors& colors) {
  if (atoms.empty()) return {styledLine({}, colors).styled};
  const ShownPiece continuation{.text = QString(continuationMark), .kind = Kind::mark};
  const QFontMetricsF metrics(font);
  const qreal continuationWidth = metrics.horizontalAdvance(continuationMark);
  // Half as much again as a line of average characters holds.
  const auto firstReach =
      static_cast<qsizetype>(std::max(16.0, 1.5 * width / std::max(metrics.averageCharWidth(), 1.0)));
  QStringList lines;
  for (std::size_t start = 0; start < atoms.size();) {
    // The atoms the line may hold, laid out as one line: as many as reach
    // past its room, or up to where it must end.
    Reach reach;
    StyledLine reached;
    PiecesWithin fits;
    for (auto atMost = firstReach;; atMost *= 2) {
      reach = reachFrom(atoms, start, atMost);
      reached = styledLine({atoms.data() + start, reach.end - start}, colors);
      fits = piecesWithin(reached, font, width);
      if (reach.lineEnds || fits.count < reach.end - start) break;
    }
    qreal room = width;
    auto limit = reach.end;
    for (;;) {
      const auto fit = start + std::min(fits.count, limit - start);
      const auto [end, continued] = lineEnd(atoms, start, reach.end, fit, [&] {
        return start + std::min(piecesWithin(reached, font, room - continuationWidth).count, limit - start);
      });
      std::optional<qreal> drawn;
      StyledLine line;
      if (end == reach.end && !continued) {
        drawn = fits.wholeWidth;
        line = reached;
      } else {
        std::vector<ShownPiece> held(atoms.begin() + static_cast<std::ptrdiff_t>(start),
                                     atoms.begin() + static_cast<std::ptrdiff_t>(end));
        if (continued) held.push_back(continuation);
        line = styledLine(held, colors);
      }
      if (!drawn) drawn = drawnWidth(line, font);
      auto& atom = atoms[start];
      if (*drawn > width && end == start + 1 && (atom.kind == Kind::mark || atom.kind == Kind::note) &&
          atom.text.size() > 1) {
        const auto head = headFitting(atom, continuation, font, width, continuationWidth, colors);
        const std::array held{ShownPiece{.text = atom.text.left(head), .kind = atom.kind}, continuation};
        lines.append(styledLine(held, colors).styled);
        atom.text.remove(0, head);  // its rest, which ends what it ends, starts the next line
        break;
      }
      // A line holds one atom at least, however wide: a grapheme.
      if (*drawn <= width || end == start + 1) {
        lines.append(line.styled);
        start = end;
        break;
      }
      room -= *drawn - width;
      limit = end - 1;
      fits = piecesWithin(reached, font, room);
    }
  }
  return lines;
}

}  // namespace

QColor foreignInk(bool dark) { return dark ? QColor(0x5f, 0xd4, 0xcf) : QColor(0x00, 0x70, 0x7a); }

ShownLines shownLines(const ShownText& pieces, const QFont& font, qreal width, const ShownColors& colors) {
  ShownLines lines{.styled = laidOut(atoms(pieces), font, width, colors), .plain = plainText(pieces)};
  lines.cut =
      std::any_of(pieces.begin(), pieces.end(), [](const ShownPiece& piece) { return piece.kind == Kind::note; });
  return lines;
}

ShownLines whatRunsLines(std::string_view command, ShownRoom room, const QFont& font, qreal width,
                         const ShownColors& colors) {
  return shownLines(whatRunsPieces(command, room), font, width, colors);
}

}  // namespace dovel
