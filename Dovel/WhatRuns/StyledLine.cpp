#include "Dovel/WhatRuns/StyledLine.hpp"

#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>
#include <array>

namespace dovel {

namespace {

using Kind = ShownPiece::Kind;

constexpr QChar noBreakSpace(0xA0);

// Holds right-to-left runs as heldLeftToRight says, a character at a time.
class LeftToRightHolder {
 public:
  static constexpr QChar mark{0x200E};

  void add(char32_t code, QString& held) {
    if (isRightToLeft(code)) {
      inRun_ = true;
    } else if (inRun_ && QChar::direction(code) != QChar::DirNSM) {
      held += mark;
      inRun_ = false;
    }
    held += QString::fromUcs4(&code, 1);
  }
  void end(QString& held) {
    if (inRun_) held += mark;
    inRun_ = false;
  }

 private:
  static bool isRightToLeft(char32_t code) {
    const auto direction = QChar::direction(code);
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
  }

  bool inRun_ = false;
};

// A span's tags and its format, as styled text reads them.
struct Span {
  QString open;
  QString close;
  QTextCharFormat format;
};

Span spanOf(Kind kind, const ShownColors& colors) {
  Span span;
  const auto ink = [&](const QColor& color) {
    span.open = QStringLiteral("<font color=\"%1\">").arg(color.name());
    span.close = QStringLiteral("</font>");
    span.format.setForeground(color);
  };
  switch (kind) {
    case Kind::written:
      break;
    case Kind::foreign:
      ink(colors.foreign);
      span.open += QStringLiteral("<u>");
      span.close.prepend(QStringLiteral("</u>"));
      span.format.setFontUnderline(true);
      break;
    case Kind::mark:
      ink(colors.mark);
      break;
    case Kind::note:
      ink(colors.mark);
      span.open += QStringLiteral("<i>");
      span.close.prepend(QStringLiteral("</i>"));
      span.format.setFontItalic(true);
      break;
  }
  return span;
}

// Whether the run of `kind` goes on at `index`: with a piece of its kind,
// or, for marks, with plain spaces before the next mark: spaces have no
// ink, and marks no underline, so they draw alike in the marks' span, and
// the line lays out as fewer runs.
bool runGoesOn(std::span<const ShownPiece> pieces, std::size_t index, Kind kind) {
  if (index >= pieces.size()) return false;
  if (pieces[index].kind == kind) return true;
  if (kind != Kind::mark) return false;
  auto after = index;
  while (after < pieces.size() && pieces[after].kind == Kind::written && pieces[after].text == QStringLiteral(" "))
    ++after;
  return after > index && after < pieces.size() && pieces[after].kind == Kind::mark;
}

void setUpAsDrawn(QTextLayout& layout, const StyledLine& line, const QFont& font, QTextOption::WrapMode wrap) {
  layout.setText(line.text);
  layout.setFont(font);
  QTextOption option;
  option.setWrapMode(wrap);
  // The views' Text draws with Qt's own rendering, which lays out by design metrics.
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.setFormats(line.formats);
}

}  // namespace

StyledLine styledLine(std::span<const ShownPiece> pieces, const ShownColors& colors) {
  StyledLine line;
  line.styled = LeftToRightHolder::mark;
  line.text = LeftToRightHolder::mark;
  line.ends.reserve(pieces.size());
  const std::array spans{spanOf(Kind::written, colors), spanOf(Kind::foreign, colors), spanOf(Kind::mark, colors),
                         spanOf(Kind::note, colors)};
  for (std::size_t index = 0; index < pieces.size();) {
    const auto kind = pieces[index].kind;
    // The run's text as drawn: right-to-left letters held, every space a no-break one.
    QString shown;
    LeftToRightHolder holder;
    do {
      if (kind == Kind::foreign) {
        for (const auto code : pieces[index].text.toUcs4()) holder.add(static_cast<char32_t>(code), shown);
      } else {
        shown += pieces[index].text;
      }
      line.ends.push_back(line.text.size() + shown.size());
      ++index;
    } while (runGoesOn(pieces, index, kind));
    holder.end(shown);
    const auto& span = spans[static_cast<std::size_t>(kind)];
    line.styled += span.open + shown.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;")) + span.close;
    if (kind != Kind::written) {
      line.formats.append({.start = static_cast<int>(line.text.size()),
                           .length = static_cast<int>(shown.size()),
                           .format = span.format});
    }
    line.text += shown.replace(u' ', noBreakSpace);
  }
  return line;
}

qreal drawnWidth(const StyledLine& line, const QFont& font) {
  QTextLayout layout;
  setUpAsDrawn(layout, line, font, QTextOption::NoWrap);
  layout.beginLayout();
  const auto drawn = layout.createLine();
  layout.endLayout();
  return drawn.naturalTextWidth();
}

PiecesWithin piecesWithin(const StyledLine& line, const QFont& font, qreal width) {
  QTextLayout layout;
  setUpAsDrawn(layout, line, font, QTextOption::WrapAnywhere);
  layout.beginLayout();
  auto first = layout.createLine();
  first.setLineWidth(width);
  layout.endLayout();
  const auto held = first.textStart() + first.textLength();
  if (held >= line.text.size()) return {.count = line.ends.size(), .wholeWidth = first.naturalTextWidth()};
  return {
      .count = static_cast<std::size_t>(std::upper_bound(line.ends.begin(), line.ends.end(), held) - line.ends.begin()),
      .wholeWidth = {}};
}

QString heldLeftToRight(const QString& text) {
  QString held;
  held.reserve(text.size() + 2);
  LeftToRightHolder holder;
  for (const auto code : text.toUcs4()) holder.add(static_cast<char32_t>(code), held);
  holder.end(held);
  return held;
}

}  // namespace dovel
