/*
 * Tests AppSettings against an INI file in a temporary folder. The helper store writes raw values
 * into that same file through QSettings, standing in for another writer. The tests cover four
 * areas: defaults for absent keys, how the appearance text and a boolean's stored form are read,
 * values surviving into a new AppSettings instance, and each setter's line being on disk by the
 * time the setter returns.
 */
#include <QSettings>

#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "Dovel/Core/AppSettings.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

class Settings : public ::testing::Test {
 protected:
  // Writes one raw value the way another program (or an older run) might.
  void store(const QString& key, const QVariant& value) {
    // QSettings writes pending changes when destroyed, so the value is in the file before the next
    // AppSettings opens it.
    QSettings raw(QString::fromStdString(file.string()), QSettings::IniFormat);
    raw.setValue(key, value);
  }

  TemporaryFolder home{"dovel-settings"};
  ScopedEnvironment dataHome{"XDG_DATA_HOME", (home.path() / "data").string()};
  std::filesystem::path file = home.path() / "settings.conf";
};

TEST_F(Settings, AbsentKeysGiveTheirDefaults) {
  AppSettings settings(file);
  EXPECT_EQ(settings.appearance(), AppearanceStyle::automatic);
  EXPECT_FALSE(settings.autoConsentControl());
  EXPECT_FALSE(settings.keyboardControl());
  EXPECT_FALSE(settings.didOnboard());
  EXPECT_FALSE(settings.didShowWidgetHint());
  EXPECT_TRUE(settings.relayEnabled());
  EXPECT_TRUE(settings.serverAlwaysOn());
}

// Only the exact lowercase text "dark" yields dark. "Dark", "light" and the empty string all fall
// back to automatic.
TEST_F(Settings, OnlyTheTextDarkIsDark) {
  for (auto [text, style] : {std::pair{"dark", AppearanceStyle::dark},
                             {"Dark", AppearanceStyle::automatic},
                             {"light", AppearanceStyle::automatic},
                             {"", AppearanceStyle::automatic}}) {
    store("dovel.appearance", QString(text));
    EXPECT_EQ(AppSettings(file).appearance(), style) << text;
  }
}

// relayEnabled defaults to true, so only a stored false or the text "false" reads as false. Every
// other value gives true, including "0" and a string list.
TEST_F(Settings, ABooleanReadsAsStoredOrFromItsTextAndAnythingElseGivesTheDefault) {
  const std::vector<std::pair<QVariant, bool>> cases = {
      {QVariant(false), false}, {QVariant("false"), false}, {QVariant("true"), true},
      {QVariant("yes"), true},  {QVariant("0"), true},      {QVariant(QStringList{"a"}), true},
  };
  for (const auto& [value, relay] : cases) {
    store("dovel.relayEnabled", value);
    EXPECT_EQ(AppSettings(file).relayEnabled(), relay) << value.toString().toStdString();
  }
}

// The inner block destroys the first instance before the second one reads the file.
TEST_F(Settings, WrittenValuesReadBackAfterARestart) {
  {
    AppSettings settings(file);
    settings.setAppearance(AppearanceStyle::dark);
    settings.setDidOnboard(true);
    settings.setServerAlwaysOn(false);
  }
  AppSettings settings(file);
  EXPECT_EQ(settings.appearance(), AppearanceStyle::dark);
  EXPECT_TRUE(settings.didOnboard());
  EXPECT_FALSE(settings.serverAlwaysOn());
}

// Another process (or this one after a crash) reads the file itself, not
// this process's copy: each change is in the file when its setter returns,
// before the event loop could write it later.
TEST_F(Settings, EveryChangeIsInTheFileWhenItsSetterReturns) {
  AppSettings settings(file);
  // Each pair is a setter and the INI line it must leave. The serverAlwaysOn line carries no
  // "dovel." prefix, unlike the others.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { settings.setAppearance(AppearanceStyle::dark); }, "dovel.appearance=dark"},
      {[&] { settings.setAutoConsentControl(true); }, "dovel.autoConsentControl=true"},
      {[&] { settings.setKeyboardControl(true); }, "dovel.keyboardControl=true"},
      {[&] { settings.setDidOnboard(true); }, "dovel.didOnboard=true"},
      {[&] { settings.setDidShowWidgetHint(true); }, "dovel.didShowWidgetHint=true"},
      {[&] { settings.setServerAlwaysOn(false); }, "serverAlwaysOn=false"},
  };
  // All changes run on one instance and pile up, but each check reopens the file. Matching the
  // trailing "\n" keeps a longer value such as "darker" from passing.
  for (const auto& [change, line] : cases) {
    change();
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(line + "\n"), std::string::npos) << line << " in:\n" << text.str();
  }
}

}  // namespace
}  // namespace dovel::test
