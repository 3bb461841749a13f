/*
 * Reads and writes the application's settings through a QSettings it owns, which is either the
 * user's native store or a given INI file. Each getter reads one key and gives its default when
 * the value is missing or of another kind. Each setter goes through write(), which stores the
 * value and syncs at once; a failed sync is logged.
 */
#include "Dovel/Core/AppSettings.hpp"

#include <QSettings>
#include <QString>

#include "Dovel/Core/AppLog.hpp"

namespace dovel {

namespace {

// QSettings keys are QStrings, and the view need not be null-terminated, so its size is passed
// explicitly.
QString keyText(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

}  // namespace

AppSettings::AppSettings()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Dovel", "Dovel")) {}

AppSettings::AppSettings(const std::filesystem::path& file)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat)) {}

AppSettings::~AppSettings() = default;

bool AppSettings::boolean(std::string_view key, bool fallback) const {
  const QVariant value = settings_->value(keyText(key));
  // A value set in this run reads back as Bool, but one loaded from the file reads back as the
  // text "true" or "false", hence both cases; any other text, such as "yes", gives the fallback.
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() == QMetaType::QString) {
    const QString text = value.toString();
    if (text == "true") return true;
    if (text == "false") return false;
  }
  return fallback;
}

void AppSettings::setBoolean(std::string_view key, bool value) { write(key, value); }

void AppSettings::write(std::string_view key, const QVariant& value) {
  settings_->setValue(keyText(key), value);
  // QSettings alone writes when the event loop gets to it, or at exit: a
  // busy loop or a killed process would lose the change.
  sync();
}

AppearanceStyle AppSettings::appearance() const {
  const QVariant value = settings_->value(keyText(appearanceKey));
  // A missing key or a non-text value gives automatic.
  if (value.typeId() != QMetaType::QString) return AppearanceStyle::automatic;
  return appearanceStyleFromText(value.toString().toStdString());
}

// Stored as text so that appearance() reads it back through the same parsing.
void AppSettings::setAppearance(AppearanceStyle style) { write(appearanceKey, keyText(toString(style))); }

bool AppSettings::autoConsentControl() const { return boolean(autoConsentKey, false); }
void AppSettings::setAutoConsentControl(bool on) { setBoolean(autoConsentKey, on); }
bool AppSettings::keyboardControl() const { return boolean(keyboardControlKey, false); }
void AppSettings::setKeyboardControl(bool on) { setBoolean(keyboardControlKey, on); }
bool AppSettings::didOnboard() const { return boolean(didOnboardKey, false); }
void AppSettings::setDidOnboard(bool done) { setBoolean(didOnboardKey, done); }
bool AppSettings::didShowWidgetHint() const { return boolean(didShowWidgetHintKey, false); }
void AppSettings::setDidShowWidgetHint(bool shown) { setBoolean(didShowWidgetHintKey, shown); }
bool AppSettings::relayEnabled() const { return boolean(relayEnabledKey, true); }
bool AppSettings::serverAlwaysOn() const { return boolean(serverAlwaysOnKey, true); }
void AppSettings::setServerAlwaysOn(bool on) { setBoolean(serverAlwaysOnKey, on); }

void AppSettings::sync() {
  settings_->sync();
  // status() reflects the sync just made, so an unwritable file or folder is reported here with
  // its path.
  if (settings_->status() == QSettings::NoError) return;
  appLog().error("settings could not be written to " + settings_->fileName().toStdString() +
                 ": check that the folder and the file may be written");
}

}  // namespace dovel
