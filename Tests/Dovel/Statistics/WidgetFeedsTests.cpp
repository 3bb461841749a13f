// The Apps widget learns which of its tiles can open on this desktop.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/Dovel/ControllerFixture.hpp"

namespace dovel::test {
namespace {

namespace fs = std::filesystem;

// Sets up a desktop whose only applications, programs and settings live under the test's home
// folder.
class LauncherFeed : public ControllerFixture {
 protected:
  LauncherFeed() {
    // Every built-in widget's resource gets a small document holding its slug, so installing any
    // built-in widget finds content.
    for (const auto& row : builtInWidgets()) documents[row.resource] = "<p>" + row.slug + "</p>";
    // installApplication writes into bin and data/applications, so these folders must exist first.
    for (auto folder : {"bin", "data/applications", "config"}) fs::create_directories(home.path() / folder);
  }

  // An installed application: its program and its desktop entry.
  void installApplication(const std::string& id, const std::string& types) {
    const auto program = home.path() / "bin" / id;
    std::ofstream(program) << "#!/bin/sh\n";
    // owner_all makes the script executable, so a lookup on PATH can find it.
    fs::permissions(program, fs::perms::owner_all);
    std::ofstream(home.path() / "data/applications" / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << id << "\nMimeType=" << types << "\n";
  }

  // Installs the built-in Apps widget, drains the runtime so the completion callback runs, and
  // returns the installed manifest's id, the key the store keeps its data under.
  std::string installApps() {
    bool done = false;
    controller().widgets.installBuiltIn(*builtInWidget("app-launcher"), [&] { done = true; });
    runtime.drain();
    EXPECT_TRUE(done);
    return controller().widgets.installedManifest(*builtInWidget("app-launcher"))->id;
  }

  // Runs one launcher pass to completion and returns what the store holds for id; an empty
  // optional means no data was published for it.
  std::optional<DataEnvelope> feed(const std::string& id) {
    bool done = false;
    controller().feeds.launcherPass([&] { done = true; });
    runtime.drain();
    EXPECT_TRUE(done);
    return controller().core.parts().store->data(id);
  }

  // This desktop is only the test's folder.
  ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (home.path() / "none").string()};
  // The "none" folders are never created, so no system-wide entries or settings are read.
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", (home.path() / "none").string()};
  ScopedEnvironment path{"PATH", (home.path() / "bin").string()};
};

TEST_F(LauncherFeed, TilesWithNothingToOpenAreToldSoAndAChangeIsToldAgain) {
  installApplication("mailer", "x-scheme-handler/mailto;");
  installApplication("editor", "text/plain;");
  const auto apps = installApps();

  const auto first = feed(apps);
  ASSERT_TRUE(first);
  // The mailto handler makes open_mail true and the text/plain handler makes open_notes true;
  // tiles with no matching program are false.
  EXPECT_EQ(*first->data.encoded(),
            R"({"openable":{"open_mail":true,"open_messages":false,"open_notes":true,"open_reminders":false,)"
            R"("open_stocks":false,"open_voicememos":false}})");
  // The clock moves one second before the second pass, so an unchanged ts shows the data was not
  // pushed again.
  runtime.advance(std::chrono::seconds(1));
  EXPECT_EQ(feed(apps)->ts, first->ts) << "nothing changed, nothing pushed";

  // This application has no MIME types at all, yet it turns open_voicememos true, so that tile is
  // matched by the application's id.
  installApplication("org.gnome.SoundRecorder", "");
  const auto second = feed(apps);
  EXPECT_NE(second->ts, first->ts);
  EXPECT_NE(second->data.encoded()->find(R"("open_voicememos":true)"), std::string::npos);
}

TEST_F(LauncherFeed, TheFirstPassRunsWhenTheAppsWidgetIsInstalled) {
  installApplication("mailer", "x-scheme-handler/mailto;");
  startOnboarded();  // the loops' first passes, with no Apps widget yet
  const auto apps = installApps();
  const auto fed = controller().core.parts().store->data(apps);
  ASSERT_TRUE(fed) << "no wait for the next pass";
  EXPECT_NE(fed->data.encoded()->find(R"("open_mail":true)"), std::string::npos);
}

TEST_F(LauncherFeed, NoAppsWidgetGetsNoData) {
  // Data published by hand under the name "Apps" is not the built-in Apps widget, so the pass
  // writes nothing for it.
  const auto other = *controller().core.parts().store->publish("Apps", "<p>mine</p>");
  EXPECT_FALSE(feed(other));
}

}  // namespace
}  // namespace dovel::test
