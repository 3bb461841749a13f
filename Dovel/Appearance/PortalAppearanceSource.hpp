#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <functional>

#include "Dovel/Platform/AppearanceSource.hpp"

class QDBusPendingCallWatcher;

namespace dovel {

// The desktop's look as the freedesktop settings portal tells it: its
// "org.freedesktop.appearance" "color-scheme" (1 prefers dark; 0, 2 and
// anything else read as light), read once at construction and followed
// through the portal's SettingChanged signal. Without a portal, or before
// it has answered, the desktop reads as light. The style `dark` looks dark
// whatever the desktop shows.
// Lives on the controller's thread; every call and callback happens there.
class PortalAppearanceSource final : public QObject, public AppearanceSource {
  Q_OBJECT

 public:
  // Asks the portal on `bus` (the session bus by default) without waiting.
  explicit PortalAppearanceSource(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  void apply(AppearanceStyle style) override;
  [[nodiscard]] bool looksDark() const override;
  void watch(std::function<void()> onChange) override;

  // What the portal last said: the desktop prefers dark.
  [[nodiscard]] bool desktopPrefersDark() const { return desktopDark_; }

  // The portal's SettingChanged signal, delivered by the bus.
  Q_SLOT void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void read(const QString& method);
  void readFinished(QDBusPendingCallWatcher* call, const QString& method);
  void setDesktopDark(bool dark);

  QDBusConnection bus_;
  AppearanceStyle style_ = AppearanceStyle::automatic;
  bool desktopDark_ = false;
  std::function<void()> onChange_;
};

}  // namespace dovel
