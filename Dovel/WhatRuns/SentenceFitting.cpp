#include "Dovel/WhatRuns/SentenceFitting.hpp"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <vector>

#include "Dovel/WhatRuns/WhatRunsText.hpp"

namespace dovel {

namespace {

constexpr QChar ellipsis(0x2026);
constexpr QChar leftToRightMark(0x200E);
// No glyph of a readable face is narrower than this many pixels: a name of
// more graphemes than a sentence's lines hold at this width never fits.
constexpr qreal narrowestGlyph = 2;
constexpr int graphemesWithoutWidth = 200;  // what a sentence not yet laid out holds of a name

// The name as one text, and where it may be cut: between the graphemes of
// its text, around each mark whole, never before the mark that holds a
// right-to-left run in place.
struct CuttableName {
  QString text;
  std::vector<qsizetype> bounds{0};  // where each part starts, then where the last ends
  bool turns = false;                // it holds right-to-left letters
};

CuttableName cuttable(const ShownText& name) {
  CuttableName cut;
  for (const auto& piece : name) {
    const auto held = heldLeftToRight(piece.text);
    cut.turns = cut.turns || held != piece.text;
    if (piece.kind == ShownPiece::Kind::written || piece.kind == ShownPiece::Kind::foreign) {
      QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, held);
      for (auto end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > 0 && (end == held.size() || held[end] != leftToRightMark))
          cut.bounds.push_back(cut.text.size() + end);
      }
    } else {
      cut.bounds.push_back(cut.text.size() + held.size());
    }
    cut.text += held;
  }
  return cut;
}

// A name as the sentence shows it, and where its last part starts.
struct ShownName {
  QString text;
  qsizetype lastPart = 0;
};

// Lines of `text` in `width`, stopping past `lines`; whether one starts at `position`.
struct Laid {
  int lines = 0;
  bool lineStartsAt = false;
};
Laid laidOut(const QString& text, const QFont& font, qreal width, int lines, qsizetype position) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  Laid laid;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    laid.lineStartsAt = laid.lineStartsAt || (laid.lines > 0 && line.textStart() == position);
    if (++laid.lines > lines) break;
  }
  layout.endLayout();
  return laid;
}

// The sentence around `name`; what follows the name starts no line of its
// own: a line break before the name's last part keeps them together.
QString placed(const QString& sentence, const ShownName& name, const QFont& font, qreal width, int lines) {
  auto text = sentence.arg(name.text);
  const auto start = sentence.indexOf(QStringLiteral("%1"));
  if (width > 0 && start >= 0 && name.lastPart > 0 &&
      laidOut(text, font, width, lines, start + name.text.size()).lineStartsAt)
    text.insert(start + name.lastPart, QChar(QChar::LineSeparator));
  return text;
}

bool fits(const QString& text, const QFont& font, qreal width, int lines) {
  return laidOut(text, font, width, lines, -1).lines <= lines;
}

}  // namespace

QString sentenceFittingName(const QString& sentence, const ShownText& name, const QFont& font, qreal width, int lines) {
  const auto cut = cuttable(name);
  const auto& bounds = cut.bounds;
  const auto parts = static_cast<qsizetype>(bounds.size()) - 1;
  // Held in its place among the sentence's words when it turns anything.
  const auto held = [&](ShownName shown) {
    if (!cut.turns) return shown;
    return ShownName{leftToRightMark + shown.text + leftToRightMark, shown.lastPart + 1};
  };
  if (parts == 0) return sentence.arg(cut.text);
  // Where the last of parts [first, last) that is not blank starts: what
  // the closing quote stays with.
  const auto lastSeen = [&](qsizetype first, qsizetype last) {
    for (auto part = last - 1; part > first; --part) {
      const auto start = bounds[static_cast<std::size_t>(part)];
      if (!cut.text.mid(start, bounds[static_cast<std::size_t>(part + 1)] - start).trimmed().isEmpty()) return start;
    }
    return bounds[static_cast<std::size_t>(first)];
  };
  const auto whole = held({cut.text, lastSeen(0, parts)});
  // The name with `kept` of its parts, half from its start and half from its end.
  const auto shortened = [&](qsizetype kept) {
    const auto head = bounds[static_cast<std::size_t>((kept + 1) / 2)];
    const auto tail = bounds[static_cast<std::size_t>(parts - kept / 2)];
    const auto lastPart = kept / 2 > 0 ? head + 1 + lastSeen(parts - kept / 2, parts) - tail : head;
    return held({cut.text.left(head) + ellipsis + cut.text.mid(tail), lastPart});
  };
  const qsizetype most = width > 0 ? static_cast<qsizetype>(lines * width / narrowestGlyph) : graphemesWithoutWidth;
  if (parts <= most) {
    auto text = placed(sentence, whole, font, width, lines);
    if (width <= 0 || fits(text, font, width, lines)) return text;
  }
  if (width <= 0) return sentence.arg(shortened(most).text);
  // The most parts that fit.
  qsizetype low = 0;
  qsizetype high = std::min(parts - 1, most);
  while (low < high) {
    const auto middle = (low + high + 1) / 2;
    if (fits(placed(sentence, shortened(middle), font, width, lines), font, width, lines)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return placed(sentence, shortened(low), font, width, lines);
}

}  // namespace dovel
