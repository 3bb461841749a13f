// Texts and pictures the main window computes: dates in the user's words,
// the gallery item's count, the consent question around a widget's name,
// and the icon set with its fallback.
#include <QLocale>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "Dovel/Shared/ViewText.hpp"
#include "Dovel/Theme/SymbolIcons.hpp"
#include "Dovel/Theme/Symbols.hpp"
#include "support/Dovel/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"

namespace dovel::test {
namespace {

// Pins TZ to UTC and calls tzset so the conversion to local time gives the same hour on every
// machine.
TEST(ViewText, APublishingDateReadsInTheLocalesWordsAndLocalTime) {
  ScopedEnvironment zone{"TZ", "UTC"};
  tzset();
  const double published = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(publishedText(published, QLocale(QLocale::English, QLocale::UnitedStates)).toStdString(),
            "Nov 14 · 10:13 PM");
  // Subtracting 22 hours moves the same timestamp to 00:13 UTC on the same day, so this checks
  // that the hour after midnight reads as 12 AM.
  EXPECT_EQ(publishedText(1'700'000'000 - 22 * 3600, QLocale(QLocale::English)).toStdString(), "Nov 14 · 12:13 AM");
  EXPECT_EQ(publishedText(std::nullopt, QLocale::c()).toStdString(), "—");
  // Only the prefix is checked for German, since the rest of the text depends on the locale's own
  // format.
  const auto german = publishedText(published, QLocale(QLocale::German, QLocale::Germany));
  EXPECT_TRUE(german.startsWith("Nov.")) << german.toStdString();
  // The QVariant overload treats an empty variant like a missing date and gives the same dash.
  EXPECT_EQ(ViewText::published(QVariant()).toStdString(), "—") << "a widget without a date";
}

TEST(ViewText, TheGalleryItemCountsUpdatesWithAPluralOnlyAboveOne) {
  EXPECT_EQ(browseWidgetsTitle(0).toStdString(), "Browse widgets…");
  EXPECT_EQ(browseWidgetsTitle(1).toStdString(), "Browse widgets… (1 update)");
  EXPECT_EQ(browseWidgetsTitle(3).toStdString(), "Browse widgets… (3 updates)");
}

TEST(ViewText, TheTintMenuListsTheSixTintsInMenuOrder) {
  QStringList names;
  // The first entry, Crimson, carries index 4, the index themeBirdColor maps to Crimson, so menu
  // order differs from index order.
  for (const auto& entry : ViewText::birdMenu()) names << entry.toMap()["name"].toString();
  EXPECT_EQ(names.join(",").toStdString(), "Crimson,Sunset,Yellow,Green,Navy,Violet");
  EXPECT_EQ(ViewText::birdMenu()[0].toMap()["index"].toInt(), 4);
}

TEST(ViewText, TheLastTwoWordsAreJoinedOutsideMarkupAndShortTextsStayAsTheyAre) {
  const QString nbsp = "&nbsp;";
  // Only the last space between words outside markup becomes &nbsp;: a space inside a tag's
  // attribute is left alone, a trailing space stays after the joined pair, and one word or empty
  // text is unchanged.
  for (const auto& [text, joined] : std::initializer_list<std::pair<QString, QString>>{
           {"Nothing leaves your desk.", "Nothing leaves your" + nbsp + "desk."},
           {"Open the <b>Dovel</b> app to scan.", "Open the <b>Dovel</b> app to" + nbsp + "scan."},
           {"Share it <b>from this</b>", "Share it <b>from" + nbsp + "this</b>"},
           {"a trailing space ", "a trailing" + nbsp + "space "},
           {"Alone", "Alone"},
           {"<a href=\"x y\">link</a>", "<a href=\"x y\">link</a>"},
           {"", ""}}) {
    EXPECT_EQ(lastWordsJoined(text), joined) << text.toStdString();
  }
}

TEST(ViewText, BacktickedPartsTakeTheCodeFaceWithoutTheirBackticksAndNothingElseIsMarkup) {
  // The input's <, > and & are escaped, and each backtick pair becomes a monospace span; an
  // unpaired backtick opens a span that runs to the end of the text.
  const QString code = "<span style=\"font-family: monospace\">";
  for (const auto& [text, rich] : std::initializer_list<std::pair<QString, QString>>{
           {"Add ~/bin to your PATH to use `dovel`", "Add ~/bin to your PATH to use " + code + "dovel</span>"},
           {"Add /a<b>&c to use `x` or `y`",
            "Add /a&lt;b&gt;&amp;c to use " + code + "x</span> or " + code + "y</span>"},
           {"one ` unpaired", "one " + code + " unpaired</span>"},
           {"plain", "plain"}}) {
    EXPECT_EQ(codeFaced(text), rich) << text.toStdString();
  }
}

// However narrow the question, its closing quote never starts a line of its
// own: it stays with the name, which may go down a line with it.
TEST(ViewText, TheQuestionsClosingQuoteNeverStartsALine) {
  qtApplication();
  QFont font;
  font.setPixelSize(17);
  font.setWeight(QFont::DemiBold);
  const QString question = "Allow “%1” to control your computer?";
  // The names cover long unbroken runs, a trailing space, CJK, an emoji, brackets, a slash, a
  // trailing hyphen, a name carrying its own closing quote followed by 500 object-replacement
  // characters, and a phrase repeated 70 times.
  for (const auto& name :
       {QString(40, u'W'), QString("Quarterly report "), QString("Clock"), QString(200, u'm'),
        QString("Clock\u201d to show the time?") + QString(500, QChar(0xfffc)),
        QString("\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587"), QString("Lamp \U0001f4a1"), QString("Timer (beta)"),
        QString("A/B"), QString("x-"), QString("Quarterly report ").repeated(70)}) {
    QList<int> alone;
    WhatRunsShowing showing;
    // Each width from 60 to 360 points is laid out with breaks at word boundaries or anywhere, and
    // every width where the quote leads a line is collected.
    for (int width = 60; width <= 360; ++width) {
      const auto text = ViewText::sentenceWithName(&showing, question, name, font, width, 3);
      QTextLayout layout(text, font);
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout.setTextOption(option);
      layout.beginLayout();
      for (auto line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // A line starting after index 0 with U+201D means the closing quote was pushed alone onto
        // a new line.
        if (line.textStart() > 0 && text[line.textStart()] == QChar(0x201D)) alone.append(width);
      }
      layout.endLayout();
    }
    EXPECT_TRUE(alone.isEmpty()) << name.left(20).toStdString() << ": the quote starts a line at " << alone.size()
                                 << " widths, the first " << (alone.isEmpty() ? 0 : alone.front());
  }
}

TEST(SymbolIcons, KnownNamesDrawTheirShapeInTheTintAndOthersTheFallback) {
  qtApplication();
  const QColor accent(194, 20, 58);
  // In the 48-pixel image, (24, 6) lies inside the disc near its top, (1, 1) is a transparent
  // corner, and (24, 27) falls in the transparent check.
  const auto check = symbolImage("checkmark.circle.fill", 48, accent);
  EXPECT_EQ(check.pixelColor(24, 6).rgb(), accent.rgb()) << "inside the disc";
  EXPECT_EQ(check.pixelColor(1, 1).alpha(), 0) << "outside it";
  EXPECT_EQ(check.pixelColor(24, 27).alpha(), 0) << "the check is cut out of the disc";

  EXPECT_FALSE(hasSymbol("no.such.symbol"));
  // A name with path parts is not a symbol either.
  EXPECT_FALSE(hasSymbol("../qml/Main"));
  EXPECT_EQ(symbolImage("no.such.symbol", 48, accent), symbolImage("fallback", 48, accent));
  EXPECT_NE(symbolImage("no.such.symbol", 48, accent), check);
  // An unknown or path-like name becomes "fallback", and the tint is written as six hex digits:
  // 194, 20, 58 gives c2, 14, 3a.
  EXPECT_EQ(Symbols::source("../../etc/passwd", accent).toStdString(), "image://dovel-symbol/fallback/c2143a");
}

}  // namespace
}  // namespace dovel::test
