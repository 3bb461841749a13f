// What runs shows every character it holds, by the rule the command line
// prints names by, with long runs folded so that the whole stays in view,
// and a command's lines end at its spaces and line breaks or say they go on.
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "Dovel/Shared/WhatRunsText.hpp"
#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {
namespace {

TEST(WhatRunsText, EachCharacterThatWouldNotShowIsItsEscapeAndLongRunsFold) {
  const QChar mark(0x200E);
  for (const auto& [text, line] : std::initializer_list<std::pair<std::string, QString>>{
           {"true" + std::string(25, '\n') + "touch ~/ran", "true\\n×25touch ~/ran"},
           {"a\n\n\nb", "a\\n\\n\\nb"},  // three of one escape stay as they are
           {"echo A" + std::string(80, '\t') + "; rm", "echo A\\t×80; rm"},
           {"echo hello\rrm -rf ~/x", "echo hello\\rrm -rf ~/x"},
           {"X=\u202e touch ~/ran", "X=\\u202e touch ~/ran"},
           {"ls \u2067-la\u2069 ~/x", "ls \\u2067-la\\u2069 ~/x"},
           {"r\u200bm", "r\\u200bm"},
           {"\x1b[31m\u009b", "\\u001b[31m\\u009b"},
           {"a" + std::string(40, ' ') + "b  c", "a␠×40b  c"},
           {"Caf\xe9", "Caf\\xe9"},  // a byte that is not UTF-8
           {"Café ❤️ \U0001f468\u200d\U0001f469", "Café ❤️ \U0001f468\u200d\U0001f469"},
           {"\u05d0\u05d1.sh", mark + QString("\u05d0\u05d1.sh") + mark},  // kept in place among the words
           {"", ""}}) {
    EXPECT_EQ(whatRunsLine(text), line) << text;
  }
}

// The lines of a command as drawn, each a line feed apart.
QStringList drawnLines(const QString& rich) {
  QTextDocument document;
  document.setHtml(rich);
  return document.toPlainText().split('\n');
}

TEST(WhatRunsText, LinesEndAtSpacesAndLineBreaksAndALongWordSaysItGoesOn) {
  qtApplication();
  QFont font("monospace");
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(QString(20, u'x'));
  const std::string command = "cp -r /a/very/long/path/to/the/source/folder /tmp/dest\nls -la  ~";
  const auto lines = drawnLines(whatRunsLines(command, font, width, Qt::red));
  ASSERT_GE(lines.size(), 4);
  QString joined;
  for (const auto& line : lines) {
    EXPECT_LE(metrics.horizontalAdvance(QString(line).remove(QRegularExpression(" +$"))), width) << line.toStdString();
    joined += line.endsWith(QChar(0x21A9)) ? line.chopped(1) : line;
  }
  EXPECT_EQ(joined, "cp -r /a/very/long/path/to/the/source/folder /tmp/dest\\nls -la  ~");
  EXPECT_EQ(lines[0], "cp -r ");
  EXPECT_TRUE(lines[1].endsWith(QChar(0x21A9))) << lines.join('|').toStdString();
  EXPECT_TRUE(lines[lines.size() - 2].endsWith("\\n")) << "a line break ends its line";
  EXPECT_EQ(lines.back(), "ls -la  ~");
  // Marks take the colour; the command's own markup is text.
  const auto rich = whatRunsLines("echo '<b>' \t", font, 400, QColor("#9a4f00"));
  EXPECT_NE(rich.indexOf("<span style=\"color:#9a4f00\">\\t</span>"), -1) << rich.toStdString();
  EXPECT_NE(rich.indexOf("&lt;b&gt;"), -1);
}

}  // namespace
}  // namespace dovel::test
