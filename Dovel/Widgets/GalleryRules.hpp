#pragma once

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

#include "Dovel/Widgets/BuiltInWidget.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"

namespace dovel {

// What the widget gallery shows and decides, apart from drawing: the
// banners, each card's subtitle and action, and which Add and Update go
// straight to the controller.

// The catalogue's cap, the same the widget store enforces.
inline constexpr int galleryWidgetLimit = 9;

// The limit banner's text while the catalogue holds `widgetCount` widgets;
// nothing below the limit. It names the limit, never the count.
std::optional<QString> limitBannerText(int widgetCount);

// Add stays enabled while the catalogue has room for one more.
bool addEnabled(int widgetCount);

// The updates banner's text; nothing when no built-in has an update.
std::optional<QString> updatesBannerText(int updatesAvailable);

// What a built-in card offers, the first that applies.
enum class BuiltInCardAction { update, installed, add };
BuiltInCardAction builtInCardAction(bool installed, bool hasUpdate);

// A card's subtitle: "Update: " and the change note of the row's version
// while it has an update and such a note exists; the row's subtitle otherwise.
QString builtInCardSubtitle(const BuiltInWidget& row, bool hasUpdate);

// Whether Update must first ask to replace the user's changes: the
// installed widget came from a template and its HTML no longer matches it.
bool updateReplacesEdits(const WidgetManifest* installed);

// Whether Add shows the row's actions before installing: only when it has
// some and they would not be allowed on their own.
bool addShowsActionPreview(const BuiltInWidget& row, bool autoConsentEnabled);

// The row's actions as the preview lists them: as the consent sheet does.
std::vector<ActionDefinition> previewActions(const BuiltInWidget& row);

// The widgets of the Custom tab: those not installed from a built-in, in
// catalogue order.
std::vector<WidgetManifest> customWidgets(const std::vector<WidgetManifest>& catalogue);

// "Published via MCP", "Published via CLI" or "Published", then " · " and
// the publication day ("MMM d" in `locale`, in `zone`) when it is known.
QString sourceSubtitle(const WidgetManifest& widget, const QLocale& locale, const QTimeZone& zone);

}  // namespace dovel
