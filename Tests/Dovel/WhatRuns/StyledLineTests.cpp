// A line of what runs as styled text holds as few spans as draw it alike:
// each span is a run the line's layout shapes on its own.
#include <QTextDocument>

#include <gtest/gtest.h>

#include "Dovel/WhatRuns/StyledLine.hpp"
#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {
namespace {

using Kind = ShownPiece::Kind;

ShownPiece piece(const char* text, Kind kind = Kind::written) {
  return {.text = QString::fromUtf8(text), .kind = kind};
}

// Marks in a row, and the plain spaces between two marks, share one span:
// spaces have no ink and marks no underline. Foreign words keep spans of
// their own, the spaces between them outside the underline; a space after
// the last mark stays outside too. The text, its formats and where each
// piece ends follow the spans.
TEST(StyledLine, MarksAndThePlainSpacesBetweenThemShareOneSpan) {
  qtApplication();
  const ShownColors colors{Qt::red, Qt::blue};
  const auto space = piece(" ");
  const auto mark = [](const char* text) { return piece(text, Kind::mark); };
  const auto foreign = [](const char* text) { return piece(text, Kind::foreign); };
  const std::vector<std::pair<ShownText, int>> cases = {
      {{mark("\\u0131"), mark("\\u0300"), space, mark("\\u0132"), mark("\\u0300")}, 1},
      {{mark("\\u0131"), space, space, space, mark("\\t\u00d780"), space}, 1},
      {{mark("\\u0131"), space, piece("x"), space, mark("\\u0300")}, 2},
      {{piece("echo"), space, mark("\\u0131"), mark("\\u0300")}, 1},
      {{foreign("\u0436"), space, foreign("\u044b")}, 2},
      {{foreign("\u0436"), mark("\\u0301"), space, mark("\\u0131")}, 2},
      {{mark("\\u0131"), piece("\u22ef 9 more characters not shown \u22ef", Kind::note), mark("\\u0300")}, 3},
  };
  for (const auto& [pieces, spans] : cases) {
    QString written;
    for (const auto& shown : pieces) written += shown.text;
    SCOPED_TRACE(written.toStdString());
    const auto line = styledLine(pieces, colors);
    EXPECT_EQ(line.styled.count(QStringLiteral("<font")), spans) << line.styled.toStdString();
    EXPECT_EQ(line.formats.size(), spans);
    ASSERT_EQ(line.ends.size(), pieces.size());
    EXPECT_EQ(line.ends.back(), line.text.size());
    EXPECT_EQ(QString(line.text).remove(QChar(0x200E)).replace(QChar(0xA0), u' '), written);
    QTextDocument document;
    document.setHtml(line.styled);
    EXPECT_EQ(document.toPlainText().remove(QChar(0x200E)).replace(QChar(0xA0), u' '), written);
  }
}

}  // namespace
}  // namespace dovel::test
