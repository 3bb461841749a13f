/*
 * Pure functions that decide the gallery's texts and choices from counts, rows and manifests. None
 * of them holds state, and the counts are compared against galleryWidgetLimit.
 */
#include "Dovel/Widgets/GalleryRules.hpp"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include "Dovel/Core/QmlValues.hpp"
#include "Dovel/Shared/ActionOrder.hpp"

namespace dovel {

namespace {

QString sourceLabel(const std::optional<WidgetSource>& source) {
  // An absent source, or any source other than mcp or cli, reads as plain "Published".
  if (source == WidgetSource::mcp) return QStringLiteral("Published via MCP");
  if (source == WidgetSource::cli) return QStringLiteral("Published via CLI");
  return QStringLiteral("Published");
}

}  // namespace

std::optional<QString> limitBannerText(int widgetCount) {
  // The banner shows at the limit or above: 9 widgets show it and 8 do not. The number is
  // formatted in the default locale.
  if (widgetCount < galleryWidgetLimit) return std::nullopt;
  return QStringLiteral("Widget limit reached (%1). Remove one to add another.")
      .arg(QLocale().toString(galleryWidgetLimit));
}

bool addEnabled(int widgetCount) { return widgetCount < galleryWidgetLimit; }

std::optional<QString> updatesBannerText(int updatesAvailable) {
  // A count of zero or below gives no banner, and 1 takes the singular text. A count of 3 gives "3
  // built-in widgets have updates."
  if (updatesAvailable < 1) return std::nullopt;
  if (updatesAvailable == 1) return QStringLiteral("A built-in widget has an update.");
  return QStringLiteral("%1 built-in widgets have updates.").arg(QLocale().toString(updatesAvailable));
}

BuiltInCardAction builtInCardAction(bool installed, bool hasUpdate) {
  // An available update takes priority over the installed state, so an installed card with an
  // update offers update.
  if (hasUpdate) return BuiltInCardAction::update;
  return installed ? BuiltInCardAction::installed : BuiltInCardAction::add;
}

QString builtInCardSubtitle(const BuiltInWidget& row, bool hasUpdate) {
  if (hasUpdate) {
    // Only a note keyed at exactly row.version is used. The tutorial row at version 2 finds its
    // note; a version without a note falls back to the subtitle.
    if (auto note = row.changelog.find(row.version); note != row.changelog.end()) {
      return QStringLiteral("Update: ") + toQml(note->second);
    }
  }
  return toQml(row.subtitle);
}

bool updateReplacesEdits(const WidgetManifest* installed) {
  // False when there is no installed widget or it has no template hash. True only when both hashes
  // exist and they differ.
  return installed && installed->templateHash && *installed->templateHash != installed->htmlHash;
}

bool addShowsActionPreview(const BuiltInWidget& row, bool autoConsentEnabled) {
  // True for any row with actions while auto consent is off. With auto consent on, it is always
  // false.
  return !row.actions.empty() && !autoConsentEnabled;
}

std::vector<ActionDefinition> previewActions(const BuiltInWidget& row) {
  // Sorted by action id, unlike builtInActionDefinitions, which keeps table order.
  return sortedByActionId(builtInActionDefinitions(row));
}

std::vector<WidgetManifest> customWidgets(const std::vector<WidgetManifest>& catalogue) {
  std::vector<WidgetManifest> custom;
  std::copy_if(catalogue.begin(), catalogue.end(), std::back_inserter(custom),
               [](const WidgetManifest& widget) { return !widget.builtInSlug; });
  return custom;
}

QString sourceSubtitle(const WidgetManifest& widget, const QLocale& locale, const QTimeZone& zone) {
  auto label = sourceLabel(widget.source);
  // A missing or non-finite time gives the label alone.
  if (!widget.publishedAt || !std::isfinite(*widget.publishedAt)) return label;
  // publishedAt is taken as seconds since the epoch. For example, 1.5 becomes 1500 ms, and floor
  // rounds any fraction of a millisecond down.
  const auto milliseconds = static_cast<qint64>(std::floor(*widget.publishedAt * 1000));
  const auto published = QDateTime::fromMSecsSinceEpoch(milliseconds, zone);
  return label + QStringLiteral(" · ") + locale.toString(published.date(), QStringLiteral("MMM d"));
}

}  // namespace dovel
