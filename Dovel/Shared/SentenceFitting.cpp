#include "Dovel/Shared/SentenceFitting.hpp"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace dovel {

namespace {

constexpr QChar ellipsis(0x2026);
// No glyph of a readable face is narrower than this many pixels: a name of
// more graphemes than a sentence's lines hold at this width never fits.
constexpr qreal narrowestGlyph = 2;
constexpr int graphemesWithoutWidth = 200;  // what a sentence not yet laid out holds of a name

// Whether `text` takes `lines` lines at most; stops laying out past them.
bool fits(const QString& text, const QFont& font, qreal width, int lines) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int count = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (++count > lines) break;
  }
  layout.endLayout();
  return count <= lines;
}

// Where each grapheme of `text` starts, then where the last one ends.
std::vector<qsizetype> graphemeBounds(const QString& text) {
  std::vector<qsizetype> bounds{0};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (auto end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
    if (end > bounds.back()) bounds.push_back(end);
  }
  return bounds;
}

}  // namespace

QString sentenceFittingName(const QString& sentence, const QString& name, const QFont& font, qreal width, int lines) {
  const auto bounds = graphemeBounds(name);
  const auto graphemes = static_cast<qsizetype>(bounds.size()) - 1;
  if (graphemes == 0) return sentence.arg(name);
  // The name with `kept` of its graphemes, half from its start and half from its end.
  const auto shortened = [&](qsizetype kept) {
    const auto head = bounds[static_cast<std::size_t>((kept + 1) / 2)];
    const auto tail = bounds[static_cast<std::size_t>(graphemes - kept / 2)];
    return sentence.arg(name.left(head) + ellipsis + name.mid(tail));
  };
  const qsizetype most = width > 0 ? static_cast<qsizetype>(lines * width / narrowestGlyph) : graphemesWithoutWidth;
  if (graphemes <= most && (width <= 0 || fits(sentence.arg(name), font, width, lines))) return sentence.arg(name);
  if (width <= 0) return shortened(most);
  // The most graphemes that fit.
  qsizetype low = 0;
  qsizetype high = std::min(graphemes - 1, most);
  while (low < high) {
    const auto middle = (low + high + 1) / 2;
    if (fits(shortened(middle), font, width, lines)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return shortened(low);
}

}  // namespace dovel
