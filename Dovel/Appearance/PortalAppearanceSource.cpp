/*
 * Tracks whether the desktop prefers a dark look through the settings portal on D-Bus. The
 * constructor subscribes to SettingChanged, then starts an asynchronous ReadOne that falls back to
 * Read when the portal lacks it. Replies and signals both end in setDesktopDark, which calls the
 * watch callback only on a real change, and looksDark combines that flag with the stored style.
 */
#include "Dovel/Appearance/PortalAppearanceSource.hpp"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace dovel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal's value: 1 prefers dark. The older Read wraps it in one more variant.
bool prefersDark(QVariant value) {
  // Read's reply carries the value inside an extra QDBusVariant, so one loop unwraps the reply of
  // either method.
  while (value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  bool isNumber = false;
  const auto scheme = value.toUInt(&isNumber);
  // A value that is not a number counts as light, as does any number but 1.
  return isNumber && scheme == 1;
}

}  // namespace

PortalAppearanceSource::PortalAppearanceSource(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  // The bus matches a slot's QDBusVariant parameter only once that type is
  // registered by name, which nothing else may have done yet.
  qDBusRegisterMetaType<QDBusVariant>();
  bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
               SLOT(settingChanged(QString, QString, QDBusVariant)));
  read(QStringLiteral("ReadOne"));
}

void PortalAppearanceSource::apply(AppearanceStyle style) { style_ = style; }

bool PortalAppearanceSource::looksDark() const { return style_ == AppearanceStyle::dark || desktopDark_; }

void PortalAppearanceSource::watch(std::function<void()> onChange) { onChange_ = std::move(onChange); }

void PortalAppearanceSource::read(const QString& method) {
  auto message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
  message << appearanceGroup << colorSchemeKey;
  // The watcher is parented to this, so it is freed with the source if no reply comes;
  // readFinished frees it sooner.
  auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(call, &QDBusPendingCallWatcher::finished, this,
          [this, method](QDBusPendingCallWatcher* finished) { readFinished(finished, method); });
}

void PortalAppearanceSource::readFinished(QDBusPendingCallWatcher* call, const QString& method) {
  call->deleteLater();
  QDBusPendingReply<QDBusVariant> reply = *call;
  if (reply.isError()) {
    // Portals before version 2 offer only Read. No portal at all: light.
    if (method == QStringLiteral("ReadOne") && reply.error().type() == QDBusError::UnknownMethod) {
      read(QStringLiteral("Read"));
    }
    return;
  }
  setDesktopDark(prefersDark(reply.value().variant()));
}

void PortalAppearanceSource::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != appearanceGroup || key != colorSchemeKey) return;
  setDesktopDark(prefersDark(value.variant()));
}

void PortalAppearanceSource::setDesktopDark(bool dark) {
  // A repeated value does not call onChange_, so the watcher runs only on changes.
  if (dark == desktopDark_) return;
  desktopDark_ = dark;
  if (onChange_) onChange_();
}

}  // namespace dovel
