#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dovel/Core/AppSettings.hpp"
#include "Dovel/Entry/AppServices.hpp"
#include "DovelKit/Config/SupportFolder.hpp"
#include "support/Dovel/ManualRuntime.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {

// Platform doubles that write down what the controller asked of them.
struct RecordingAdvertiser final : ServiceAdvertiser {
  void publish(const std::string& name, int port) override {
    calls.push_back("publish " + name + " " + std::to_string(port));
  }
  void stop() override { calls.push_back("stop"); }
  std::vector<std::string> calls;
};

struct CountingStatistics final : StatisticsFeed {
  JSONValue cpuPayload() override { return JSONValue::Object{{"cpu", static_cast<double>(++cpuSamples)}}; }
  JSONValue memoryPayload() override { return JSONValue::Object{{"memory", static_cast<double>(++memorySamples)}}; }
  JSONValue systemPayload() override { return JSONValue::Object{{"system", static_cast<double>(++systemSamples)}}; }
  int cpuSamples = 0;
  int memorySamples = 0;
  int systemSamples = 0;
};

struct RecordingAppearance final : AppearanceSource {
  void apply(AppearanceStyle style) override { applied.push_back(style); }
  [[nodiscard]] bool looksDark() const override { return dark; }
  void watch(std::function<void()> onChange) override {
    ++watchCount;
    changed = std::move(onChange);
  }
  std::vector<AppearanceStyle> applied;
  bool dark = false;
  int watchCount = 0;
  std::function<void()> changed;
};

struct RecordingLoginItem final : LoginItem {
  void setLaunchAtLogin(bool enabled) override { calls.push_back(enabled); }
  bool switchedOffElsewhere() override { return false; }
  std::vector<bool> calls;
};

// A controller over a temporary home: its support folder and keychain
// under XDG_DATA_HOME, its settings in a file of their own, free ports, a
// runtime the test moves by hand, and platform doubles it can inspect.
class ControllerFixture : public ::testing::Test {
 protected:
  ControllerFixture() {
    support = *supportFolderPath();
    makeOwnerOnlyFolder(support);
  }

  // The application's services, made on first use so a test can set
  // things up first.
  AppServices& controller() {
    if (!controller_) {
      PlatformServices platform;
      platform.advertiser = advertiser;
      platform.statistics = statistics;
      platform.appearance = appearance;
      platform.loginItem = realLoginItem ? realLoginItem : loginItem;
      controller_ = std::make_unique<AppServices>(config(), realPlatform.value_or(platform), settings, runtime);
    }
    return *controller_;
  }

  HubControllerConfig config() {
    HubControllerConfig made{.port = devicePort, .adminPort = adminPort, .supportFolder = support};
    made.lanAddresses = [this] { return lanAddresses; };
    made.isTethered = [this](std::string_view address) { return tetheredAddresses.contains(std::string(address)); };
    made.macAddress = [](std::string_view) { return std::optional<std::string>("02:00:5e:10:00:01"); };
    made.sysRoot = home.path() / "sys";
    made.computerName = [] { return std::string("Test Desk"); };
    made.htmlResource = [this](std::string_view name) -> std::optional<std::string> {
      auto found = documents.find(std::string(name));
      if (found == documents.end()) return std::nullopt;
      return found->second;
    };
    made.fatal = [](const std::string& message) { FAIL() << message; };
    made.serverOptions.server.threads = 1;
    // The hub judges tokens by the clock the controller mints them with.
    made.serverOptions.now = [this] { return runtime.now(); };
    return made;
  }

  // Starts the hub as a launch after the onboarding does, and waits until it listens.
  void startOnboarded() {
    settings.setDidOnboard(true);
    controller().core.start();
    ASSERT_TRUE(runtime.waitUntil([&] { return controller().core.listeningPorts().has_value(); }));
  }

  // Ends this run of the controller: the next controller() is a new launch
  // over the same folder, settings and documents.
  void relaunch() { controller_.reset(); }

  void TearDown() override {
    controller_.reset();
    realPlatform.reset();
  }

  TemporaryFolder home{"dovel-app"};
  ScopedEnvironment dataHome{"XDG_DATA_HOME", (home.path() / "data").string()};
  std::filesystem::path support;
  AppSettings settings{home.path() / "settings.conf"};
  ManualRuntime runtime;
  std::map<std::string, std::string> documents;
  // Read on the runtime's background work, which the test thread runs.
  std::vector<std::string> lanAddresses;
  std::set<std::string> tetheredAddresses;
  int devicePort = 0;  // any free port
  int adminPort = 0;   // any free port
  // The platform services the program builds, for tests of them; the
  // doubles below when none.
  std::optional<PlatformServices> realPlatform;
  std::shared_ptr<RecordingAdvertiser> advertiser = std::make_shared<RecordingAdvertiser>();
  std::shared_ptr<CountingStatistics> statistics = std::make_shared<CountingStatistics>();
  std::shared_ptr<RecordingAppearance> appearance = std::make_shared<RecordingAppearance>();
  std::shared_ptr<RecordingLoginItem> loginItem = std::make_shared<RecordingLoginItem>();
  // A login item of the program's own, for tests of it; the double above when none.
  std::shared_ptr<LoginItem> realLoginItem;

 private:
  std::unique_ptr<AppServices> controller_;
};

}  // namespace dovel::test
