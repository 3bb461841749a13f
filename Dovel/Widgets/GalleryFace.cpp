/*
 * Adapts the GalleryRules functions into methods QML can call. An absent text becomes an empty
 * QString, and the card action enum becomes a string.
 */
#include "Dovel/Widgets/GalleryFace.hpp"

#include "Dovel/Widgets/GalleryRules.hpp"

namespace dovel {

QString GalleryFace::limitBanner(int widgetCount) const { return limitBannerText(widgetCount).value_or(QString()); }

QString GalleryFace::updatesBanner(int updatesAvailable) const {
  return updatesBannerText(updatesAvailable).value_or(QString());
}

bool GalleryFace::addEnabled(int widgetCount) const { return dovel::addEnabled(widgetCount); }

QString GalleryFace::cardAction(bool installed, bool hasUpdate) const {
  switch (builtInCardAction(installed, hasUpdate)) {
    case BuiltInCardAction::update:
      return QStringLiteral("update");
    case BuiltInCardAction::installed:
      return QStringLiteral("installed");
    case BuiltInCardAction::add:
      return QStringLiteral("add");
  }
  // Reached only if the enum holds a value outside its three members; the result is then an empty
  // string.
  return {};
}

bool GalleryFace::addShowsActionPreview(const QString& slug, bool autoConsentEnabled) const {
  // An unknown slug gives nullptr, so the result is false.
  const auto* row = builtInWidget(slug.toStdString());
  return row && dovel::addShowsActionPreview(*row, autoConsentEnabled);
}

}  // namespace dovel
