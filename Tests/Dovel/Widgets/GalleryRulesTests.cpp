// The gallery's rules apart from drawing: banners at and around the limit,
// what a card offers and says, which Add and Update ask first, the Custom
// tab's widgets and their subtitles.
#include <gtest/gtest.h>

#include "Dovel/Widgets/GalleryRules.hpp"

namespace dovel::test {
namespace {

// Dereferences the lookup without a check, so every slug a test passes here must name a row of the
// built-in table.
const BuiltInWidget& row(std::string_view slug) { return *builtInWidget(slug); }

TEST(GalleryRules, TheLimitBannerNamesTheLimitFromNineWidgetsOnAndAddStopsThere) {
  struct Case {
    int count;
    bool banner;
    bool add;
  };
  // The counts straddle the limit: 8 still adds with no banner, 9 is the first count that shows
  // the banner and stops Add, and 10 checks a count already past it.
  for (const auto& [count, banner, add] :
       {Case{0, false, true}, Case{8, false, true}, Case{9, true, false}, Case{10, true, false}}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(limitBannerText(count).has_value(), banner);
    EXPECT_EQ(addEnabled(count), add);
  }
  // The text names the limit, not the count, so 10 widgets still read "(9)".
  EXPECT_EQ(limitBannerText(10), "Widget limit reached (9). Remove one to add another.");
}

TEST(GalleryRules, TheUpdatesBannerCountsInTheSingularAndPlural) {
  // No updates gives no banner at all, one update gets its own sentence without a number, and from
  // two on the count is spelled out.
  EXPECT_EQ(updatesBannerText(0), std::nullopt);
  EXPECT_EQ(updatesBannerText(1), "A built-in widget has an update.");
  EXPECT_EQ(updatesBannerText(2), "2 built-in widgets have updates.");
}

TEST(GalleryRules, ACardOffersUpdateBeforeTheCheckMarkAndAddOnlyWhenNotInstalled) {
  // The first flag alone gives the check mark and neither gives Add; with both set, Update is
  // offered instead of the mark.
  EXPECT_EQ(builtInCardAction(true, true), BuiltInCardAction::update);
  EXPECT_EQ(builtInCardAction(true, false), BuiltInCardAction::installed);
  EXPECT_EQ(builtInCardAction(false, false), BuiltInCardAction::add);
}

TEST(GalleryRules, TheSubtitleShowsTheChangeNoteOnlyForAnUpdateWithANoteForItsVersion) {
  const auto& system = row("system");
  EXPECT_EQ(builtInCardSubtitle(system, false), "CPU · GPU · RAM · temp, with a thermal-pressure glow");
  EXPECT_TRUE(
      builtInCardSubtitle(system, true).startsWith("Update: Rotation now rides the app's built-in orientation"));

  // A copy, so the shared built-in row stays as it is; erasing the changelog entry keyed by the
  // row's own version leaves an update with no note, which falls back to the plain subtitle.
  auto withoutNote = system;
  withoutNote.changelog.erase(withoutNote.version);
  EXPECT_EQ(builtInCardSubtitle(withoutNote, true), QString::fromStdString(system.subtitle));
}

TEST(GalleryRules, UpdateAsksFirstOnlyWhenTheInstalledHTMLLeftItsTemplate) {
  // Every manifest's HTML hashes to "edited" and only templateHash varies: equal hashes mean the
  // HTML is still its template's, differing ones mean it was changed after install.
  const auto installed = [](std::optional<std::string> templateHash) {
    return WidgetManifest{.id = "w", .name = "System", .htmlHash = "edited", .templateHash = std::move(templateHash)};
  };
  const auto noTemplate = installed(std::nullopt);
  const auto unchanged = installed("edited");
  const auto edited = installed("template");
  // Null stands for a widget not installed at all, where there is nothing to overwrite.
  EXPECT_FALSE(updateReplacesEdits(nullptr));
  EXPECT_FALSE(updateReplacesEdits(&noTemplate)) << "widgets from before template hashes update at once";
  EXPECT_FALSE(updateReplacesEdits(&unchanged));
  EXPECT_TRUE(updateReplacesEdits(&edited));
}

TEST(GalleryRules, AddPreviewsActionsOnlyForARowWithActionsWhileAutoConsentIsOff) {
  // The second argument is auto-consent: on, even app-launcher shows no preview; tap-demo is the
  // row without actions here.
  EXPECT_TRUE(addShowsActionPreview(row("app-launcher"), false));
  EXPECT_FALSE(addShowsActionPreview(row("app-launcher"), true));
  EXPECT_FALSE(addShowsActionPreview(row("tap-demo"), false));
}

TEST(GalleryRules, ThePreviewListsTheActionsByIdWhateverTheTableOrder) {
  std::vector<std::string> ids;
  for (const auto& action : previewActions(row("app-launcher"))) ids.push_back(action.actionId);
  // The expected ids are in alphabetical order, so the preview sorts by actionId rather than
  // keeping the table's order.
  EXPECT_EQ(ids, (std::vector<std::string>{"open_mail", "open_messages", "open_notes", "open_reminders", "open_stocks",
                                           "open_voicememos"}));
}

TEST(GalleryRules, TheCustomTabKeepsWidgetsWithoutABuiltInSlugWhateverTheirSource) {
  // Source and slug cross here: c is marked builtin but has no slug and stays, d came over MCP but
  // carries a slug and goes, so the slug alone decides.
  const std::vector<WidgetManifest> catalogue{
      {.id = "a", .name = "Clock", .source = WidgetSource::cli},
      {.id = "b", .name = "System", .builtInSlug = "system", .source = WidgetSource::builtin},
      {.id = "c", .name = "Old", .source = WidgetSource::builtin},
      {.id = "d", .name = "Agent made", .builtInSlug = "tutorial", .source = WidgetSource::mcp},
  };
  std::vector<std::string> ids;
  for (const auto& widget : customWidgets(catalogue)) ids.push_back(widget.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
}

TEST(GalleryRules, TheSourceSubtitleNamesTheSourceAndTheDayInTheUsersZone) {
  // A fixed English locale keeps the month's short name stable on any machine.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const auto utc = QTimeZone::utc();
  constexpr double march4Late = 1709594000;  // 2024-03-04 23:13:20 UTC
  struct Case {
    std::optional<WidgetSource> source;
    std::optional<double> publishedAt;
    QTimeZone zone;
    const char* expected;
  };
  for (const auto& [source, publishedAt, zone, expected] : {
           // 23:13 UTC plus Tokyo's nine hours falls after midnight, so the CLI case shows the
           // following day while the UTC cases keep the same one.
           Case{WidgetSource::mcp, march4Late, utc, "Published via MCP · Mar 4"},
           Case{WidgetSource::cli, march4Late, QTimeZone("Asia/Tokyo"), "Published via CLI · Mar 5"},
           Case{WidgetSource::builtin, march4Late, utc, "Published · Mar 4"},
           Case{std::nullopt, std::nullopt, utc, "Published"},
           Case{WidgetSource::mcp, std::nullopt, utc, "Published via MCP"},
       }) {
    // Without a source there is no "via" part and without publishedAt no " · day" part; builtin
    // also drops "via" though its source is set.
    const WidgetManifest widget{.id = "w", .name = "W", .publishedAt = publishedAt, .source = source};
    EXPECT_EQ(sourceSubtitle(widget, english, zone), QString::fromUtf8(expected));
  }
}

}  // namespace
}  // namespace dovel::test
