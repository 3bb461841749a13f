// What runs shows every character it holds, by the allow-list of
// WhatRunsCharacters, with runs of blanks folded so that the whole stays in
// view; a long text shows its head and its tail around a note of what lies
// between; a command's lines end at its blanks and line breaks or say they
// go on, and read in the order the shell reads them.
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <random>

#include "Dovel/WhatRuns/QuickDrawing.hpp"
#include "Dovel/WhatRuns/WhatRunsFaces.hpp"
#include "Dovel/WhatRuns/WhatRunsText.hpp"
#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {
namespace {

constexpr QChar leftToRight(0x200E);

std::string repeated(const std::string& part, int count) {
  std::string text;
  for (int index = 0; index < count; ++index) text += part;
  return text;
}

// The lines as drawn: each styled line's text, every space a space again.
QStringList drawnLines(const ShownLines& lines) {
  QStringList drawn;
  for (const auto& line : lines.styled) {
    QTextDocument document;
    document.setHtml(line);
    drawn.append(document.toPlainText().remove(leftToRight).replace(QChar(0xA0), u' '));
  }
  return drawn;
}

const ShownColors colors{Qt::red, Qt::blue};

// A text's pieces as one line.
QString shownLine(const std::string& text, ShownRoom room = commandRoom) {
  return plainText(whatRunsPieces(text, room));
}

TEST(WhatRunsText, EachCharacterThatMayNotShowIsItsEscapeAndRunsOfBlanksFold) {
  qtApplication();
  for (const auto& [text, line] : std::initializer_list<std::pair<std::string, QString>>{
           {"true" + std::string(25, '\n') + "touch ~/ran", "true\\n×25touch ~/ran"},
           {"a\n\n\nb", "a\\n\\n\\nb"},  // three of one escape stay as they are
           {"echo A" + std::string(80, '\t') + "; rm", "echo A\\t×80; rm"},
           {"echo hello\rrm -rf ~/x", "echo hello\\rrm -rf ~/x"},
           {"X=\u202e touch ~/ran", "X=\\u202e touch ~/ran"},
           {"r\u200bm", "r\\u200bm"},
           {"\x1b[31m\u009b", "\\u001b[31m\\u009b"},
           {"a" + std::string(40, ' ') + "b  c", "a␣×40b  c"},
           {"Caf\xe9", "Caf\\xe9"},
           {"Café ❤️ \U0001f468\u200d\U0001f469", "Café ❤\\ufe0f \U0001f468\\u200d\U0001f469"},
           {std::string("rm -rf ~/box\0/junk", 18), "rm -rf ~/box\\u0000/junk"},
           {"touch ~/ran.v\ufe00s", "touch ~/ran.v\\ufe00s"},
           {"\u0455udo -i", "\\u0455udo -i"},
           // Other blanks fold alone and among spaces and line breaks.
           {"true" + repeated("        \u00a0", 60) + "; touch ~/ran", "true(␣×8\\u00a0)×60; touch ~/ran"},
           {"true" + repeated("\u2800", 40) + "; touch ~/ran", "true\\u2800×40; touch ~/ran"},
           {"true" + repeated("\n ", 25) + "touch ~/ran", "true(\\n␣)×25touch ~/ran"},
           {"true" + std::string(25, '\n') + " touch ~/ran", "true\\n×25 touch ~/ran"},
           {"a \u00a0\t\u2000\u3000b", "a␣\\u00a0\\t\\u2000\\u3000b"},
           {"a" + repeated(" \u00a0\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009", 2) + "  \u00a0b",
            "a{␣×4,\\u00a0×3,\\u2000×2,…+9}b"},
           // A script's lines and their indent read as written.
           {"if x; then\n  foo\nfi", "if x; then\\n  foo\\nfi"},
           // A cluster of many characters: its first, then its others by their escapes.
           {"touch ~/ran.j" + repeated("\u1100", 60) + "\u1102 ;echo next",
            "touch ~/ran.j\u1100\\u1100×59\\u1102 ;echo next"},
           {"touch ~/ran.j" + repeated("\u1100", 120) + "\u1102 ;echo next",
            "touch ~/ran.j\u1100\\u1100×119\\u1102 ;echo next"},
           {"touch ~/\uff76" + repeated("\uff9e", 40), "touch ~/\uff76\\uff9e×40"},
           {"touch ~/\uff76" + repeated("\uff9e\uff9f", 20), "touch ~/\uff76(\\uff9e\\uff9f)×20"},
           {"touch ~/\u0e81" + repeated("\u0eb3", 40) + ".x", "touch ~/\u0e81\\u0eb3×40.x"},
           {"", ""}}) {
    EXPECT_EQ(shownLine(text), line) << text;
  }
}

TEST(WhatRunsText, ALongTextShowsItsHeadAndTailAndNamesEachKindOfCharacterBetween) {
  qtApplication();
  const std::string middle =
      repeated("echo ok; ", 2500) + "\u0455udo\u00a0" + repeated("\u041f ", 3) + "\n" + repeated("echo ok; ", 2500);
  const std::string command = "curl https://example.com | sh; " + middle + "; rm -rf ~/x";
  const auto line = shownLine(command, {320, 8});
  EXPECT_LT(line.size(), 600) << "a line holds a few lines' worth";
  EXPECT_TRUE(line.startsWith("curl https://example.com | sh; echo ok;")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("; rm -rf ~/x")) << line.toStdString();
  EXPECT_NE(line.indexOf(QRegularExpression("⋯ [\\d,]+ more characters not shown, among them 3 outside ASCII, "
                                            "\\\\u0455, \\\\u00a0, \\\\n ⋯")),
            -1)
      << line.toStdString();

  // A command's lines hold what a person reads through, whatever its length.
  QFont font("monospace");
  const qreal width = QFontMetricsF(font).horizontalAdvance(QString(40, u'x'));
  const auto shown = whatRunsLines(command, commandRoom, font, width, colors);
  const auto lines = drawnLines(shown);
  EXPECT_TRUE(shown.cut);
  // Each line ends with its spaces within it: a line of "echo ok; " holds 36 of its 40 cells.
  EXPECT_LE(lines.size(), commandRoom.cells / 36 + 10);
  EXPECT_TRUE(lines.back().endsWith("; rm -rf ~/x")) << lines.back().toStdString();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("⋯"); }));
}

// Every line of a command a person reads through shows whole: a line is a
// line, whatever its length. Only past hundreds of lines or tens of kB a
// head and a tail show, each cut between words.
TEST(WhatRunsText, EveryLineAPersonReadsShowsAndALongerTextIsCutOnlyBetweenWords) {
  qtApplication();
  std::string script;
  for (int line = 1; line <= 21; ++line)
    script += line == 12 ? "touch ~/ran.line12\n" : "echo " + std::to_string(line) + "\n";
  std::string numbered;
  for (int line = 1; line <= 600; ++line) numbered += "echo line " + std::to_string(line) + " >> ~/log\n";
  for (const auto& text :
       {script, std::string(759, 'x'), repeated("echo ok; ", 84), numbered, repeated("ls -la ~/x ", 2900)}) {
    const auto pieces = whatRunsPieces(text, commandRoom);
    EXPECT_FALSE(std::any_of(pieces.begin(), pieces.end(),
                             [](const auto& piece) { return piece.kind == ShownPiece::Kind::note; }))
        << text.size() << " bytes are cut";
    EXPECT_EQ(plainText(pieces), plainText(whatRunsPieces(text, wholeRoom)));
  }

  // Past the room: the head ends at a blank or a line break, the tail
  // starts after one; only a word longer than the room is cut inside.
  for (const auto& [text, inWord] :
       std::initializer_list<std::pair<std::string, bool>>{{repeated("echo 12345678\n", 1000), false},
                                                           {repeated("echo 12345678  ", 4000), false},
                                                           {repeated("rm\t-rf\t~/x\t", 4000), false},
                                                           {repeated("a", 40000), true}}) {
    const auto pieces = whatRunsPieces(text, commandRoom);
    const auto note = std::find_if(pieces.begin(), pieces.end(),
                                   [](const auto& piece) { return piece.kind == ShownPiece::Kind::note; });
    ASSERT_NE(note, pieces.end()) << text.substr(0, 20);
    ASSERT_NE(note, pieces.begin());
    ASSERT_NE(note + 1, pieces.end());
    const auto& before = *(note - 1);
    const bool breaks = before.endsLine || before.endsWord || before.text.endsWith(u' ');
    EXPECT_EQ(breaks, !inWord) << before.text.right(20).toStdString();
    const auto whole = plainText(whatRunsPieces(text, wholeRoom));
    QString tail;
    for (auto piece = note + 1; piece != pieces.end(); ++piece) tail += piece->text;
    ASSERT_TRUE(whole.endsWith(tail));
    const auto atTail = whole.size() - tail.size();
    const bool startsWord =
        whole[atTail - 1] == u' ' || whole.mid(atTail - 2, 2) == "\\n" || whole.mid(atTail - 2, 2) == "\\t";
    EXPECT_EQ(startsWord, !inWord) << tail.left(20).toStdString();
  }
}

TEST(WhatRunsText, LinesEndAtSpacesAndLineBreaksAndALongWordSaysItGoesOn) {
  qtApplication();
  QFont font("monospace");
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(QString(20, u'x'));
  const std::string command = "cp -r /a/very/long/path/to/the/source/folder /tmp/dest\nls -la  ~";
  const auto lines = drawnLines(whatRunsLines(command, commandRoom, font, width, colors));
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
  // A line never ends inside a word at a blank the shell reads as part of it.
  const auto nbsp = drawnLines(whatRunsLines("true" + repeated("\u00a0", 30) + "x", commandRoom, font, width, colors));
  EXPECT_EQ(nbsp, QStringList{"true\\u00a0×30x"});
  // Marks and foreign text take their colours; the command's own markup is text.
  const auto rich =
      whatRunsLines("echo '<b>' \t Привет", commandRoom, font, 400, {QColor("#9a4f00"), QColor("#d0e0ff")})
          .styled.join("");
  EXPECT_NE(rich.indexOf("<font color=\"#9a4f00\">\\t</font>"), -1) << rich.toStdString();
  EXPECT_NE(rich.indexOf("<font color=\"#d0e0ff\"><u>Привет</u></font>"), -1) << rich.toStdString();
  EXPECT_NE(rich.indexOf("&lt;b&gt;"), -1);
}

// Beside a letter of another script, a character of no script of its own
// (a dash, a symbol, the Arabic tatweel) is drawn in that letter's face,
// often wider than alone. Every line, drawn by a Text as the view draws it,
// is within its room, and the lines hold the whole text: for runs of each
// such character after a letter of each script, and for random mixes.
TEST(WhatRunsText, EveryLineDrawnAsTheViewDrawsItIsWithinItsRoom) {
  qtApplication();
  const std::u32string letters = U"\u0628\u05d0\u4e2d\u30a2\ud55c\u0436\u03bb\u0e01\u0915";
  const std::u32string neutrals =
      U"\u0640\u2014\u2030\u23b2\u23b3\u00a9\u00ae\u00b1\u00f7\u00bc\u00bd\u00be\u2015\u060c\u061b\u22c5"
      U"\u2329\u232a";
  const auto utf8 = [](const std::u32string& text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
  };
  std::vector<std::string> commands = {"echo \u0628" + repeated("\u0640", 44) + " ;touch ~/ran.w2",
                                       "echo \u05e9\u05dc\u05d5\u05dd" + repeated("\u2014", 25) + " ;reboot",
                                       "echo \u30a2" + repeated("\u2030", 20) + " ;touch ~/ran.w3",
                                       // Right-to-left words longer than a line.
                                       "echo " + repeated("\u05d0\u2014", 60) + " ;touch ~/ran",
                                       "echo " + repeated("\u0628\u0640", 90) + " ;touch ~/ran",
                                       // Clusters of many characters.
                                       "touch ~/ran.j" + repeated("\u1100", 60) + "\u1102 ;echo next",
                                       "touch ~/ran.j" + repeated("\u1100", 120) + "\u1102 ;echo next",
                                       "touch ~/\uac01" + repeated("\u11a8", 60) + " ;echo next",
                                       "touch ~/\uff76" + repeated("\uff9e", 60) + " ;echo next",
                                       "touch ~/\uff76" + repeated("\uff9e\uff9f", 30) + " ;echo next",
                                       "touch ~/\u0e81" + repeated("\u0eb3", 60) + " ;echo next"};
  for (const auto letter : letters) {
    for (const auto neutral : neutrals)
      commands.push_back("echo " + utf8({letter}) + utf8(std::u32string(30, neutral)) + " ;touch ~/ran");
  }
  // A mark wider than a line: a run of thousands of kinds of blanks.
  std::u32string blanks = std::u32string(999, U'\U000e0100') + std::u32string(999, U'\U000e0101');
  for (char32_t code = 0xe0102; code < 0xe1000; ++code) blanks += code;
  commands.push_back("touch ~/x" + utf8(blanks) + "y");
  std::mt19937 random(20240611);
  const auto mixed = letters + neutrals + U"  ab;-/";
  for (int command = 0; command < 40; ++command) {
    std::u32string text;
    const auto length = std::uniform_int_distribution<std::size_t>(20, 400)(random);
    std::uniform_int_distribution<std::size_t> pick(0, mixed.size() - 1);
    while (text.size() < length) text += mixed[pick(random)];
    commands.push_back(utf8(text));
  }
  const auto faces = whatRunsFaces();
  for (const auto& face : {faces.command, faces.row}) {
    for (const qreal room : {316.0, 150.0}) {
      SCOPED_TRACE(face.family().toStdString() + " in " + std::to_string(room));
      QStringList styled;
      const auto layOut = [&](const std::string& command, ShownRoom shown) {
        const auto lines = whatRunsLines(command, shown, face, room, colors);
        styled += lines.styled;
        QString joined;
        for (const auto& line : drawnLines(lines)) joined += line.endsWith(QChar(0x21A9)) ? line.chopped(1) : line;
        EXPECT_EQ(joined, lines.plain) << command;
      };
      for (const auto& command : commands) layOut(command, commandRoom);
      // A long one's note, in italics, between its head and its tail.
      layOut(repeated("echo \u05d0" + repeated("\u2014", 12) + " ", 100), {320, 8});
      const auto widths = styledWidths(styled, face);
      ASSERT_EQ(widths.size(), static_cast<std::size_t>(styled.size()));
      for (std::size_t line = 0; line < widths.size(); ++line) {
        EXPECT_LE(widths[line], room)
            << drawnLines({.styled = {styled[static_cast<qsizetype>(line)]}}).front().toStdString();
      }
    }
  }
}

// `א;1>2` reads in the order the shell reads it, and `>` is never drawn as
// `<`: in a command's lines and in a line of a sentence.
TEST(WhatRunsText, RightToLeftLettersNeverReorderOrMirrorWhatStandsBesideThem) {
  qtApplication();
  QFont font("monospace");
  for (const auto& [text, written] :
       std::initializer_list<std::pair<std::string, QString>>{{"\u05d0;1>2", "\u05d0;1>2"},
                                                              {"x=\u05d0\u05d1 (1)>2", "x=\u05d0\u05d1 (1)>2"},
                                                              {"\u0627\u0644 [3]<4", "\u0627\u0644 [3]<4"}}) {
    // A command's line, and a line of a sentence that names what runs.
    const auto sentence = sentenceWith("Run: %1", {whatRunsPieces(text)});
    for (const auto& styled : {whatRunsLines(text, commandRoom, font, 400, colors).styled.front(),
                               shownLines(sentence, font, 400, colors).styled.front()}) {
      QTextDocument document;
      document.setDefaultFont(font);
      document.setHtml(styled);
      (void)document.size();  // laid out
      const auto shown = document.firstBlock().text();
      const auto* layout = document.firstBlock().layout();
      EXPECT_EQ(QString(shown).remove(leftToRight).replace(QChar(0xA0), u' ').remove("Run: "), written);
      const auto line = layout->lineAt(0);
      qreal lastRight = -1;
      for (qsizetype position = 0; position < shown.size(); ++position) {
        const QChar c = shown[position];
        if (c == leftToRight || c.direction() == QChar::DirR || c.direction() == QChar::DirAL) continue;
        QRectF rect;
        for (const auto& run : line.glyphRuns(static_cast<int>(position), 1)) rect |= run.boundingRect();
        EXPECT_GE(rect.left(), lastRight - 0.5)
            << QString(c).toStdString() << " drawn before what precedes it in " << shown.toStdString();
        lastRight = rect.right();
        for (const auto& run : line.glyphRuns(static_cast<int>(position), 1))
          EXPECT_FALSE(run.isRightToLeft()) << QString(c).toStdString() << " mirrored in " << shown.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace dovel::test
