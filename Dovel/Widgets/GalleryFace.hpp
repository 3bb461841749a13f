#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace dovel {

// The gallery's rules for its views, as the QML singleton `GalleryRules`:
// the banners' texts, what a card offers and whether Add previews first.
class GalleryFace : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(GalleryRules)
  QML_SINGLETON

 public:
  using QObject::QObject;
  // The limit banner's text; empty below the limit.
  Q_INVOKABLE QString limitBanner(int widgetCount) const;
  // The updates banner's text; empty when no built-in has an update.
  Q_INVOKABLE QString updatesBanner(int updatesAvailable) const;
  Q_INVOKABLE bool addEnabled(int widgetCount) const;
  // "update", "installed" or "add".
  Q_INVOKABLE QString cardAction(bool installed, bool hasUpdate) const;
  // Whether Add on the built-in shows its actions first; false for an unknown slug.
  Q_INVOKABLE bool addShowsActionPreview(const QString& slug, bool autoConsentEnabled) const;
};

}  // namespace dovel
