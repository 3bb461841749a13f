/*
 * Builds every service over one HubController and ties them to the hub's life: hooks for the
 * stages of starting and stopping, periodic loops, and the steps of each refresh pass.
 * Asynchronous work is chained through Done callbacks, so the next part of a loop or step starts
 * only when the previous part calls back. The destructor joins the hub's threads before any member
 * is destroyed.
 */
#include "Dovel/Entry/AppServices.hpp"

namespace dovel {

// Members are built in declaration order, so the core exists before any service takes it, and
// devices and widgets exist before keyboard and consent take them.
AppServices::AppServices(HubControllerConfig config, PlatformServices platform, AppSettings& settings,
                         ControllerRuntime& runtime)
    : core(std::move(config), std::move(platform), settings, runtime),
      devices(core),
      widgets(core),
      consent(core, widgets),
      pairingHost(core),
      appearance(core),
      keyboard(core, widgets, devices),
      tools(core),
      feeds(core),
      login(core) {
  using Done = HubController::Done;
  // A reference into the core's config, read here only to give each loop its period.
  const auto& timings = core.config().timings;
  // The Apps widget learns which of its tiles open when it comes, not at the next pass.
  widgets.setInstalledHandler([this] { feeds.launcherPass([] {}); });
  // Hooks given a Done hand it on to the service, which calls it when its work ends; the loops
  // below chain two calls by passing done to the second.
  core.setLifecycle({
      .starting = [this] { appearance.apply(); },
      .firstStart = [this] { keyboard.restore(); },
      .started = [this] { appearance.followDesktop(); },
      .adopting = [this](Done done) { widgets.adoptBuiltIns(std::move(done)); },
      .preparing = [this](Done done) { pairingHost.refreshPairingHost(std::move(done)); },
      .serving = [this] { appearance.pushAppearance(); },
      .stopped = [this] { devices.forgetConnections(); },
      .onboarded = [this](Done done) { widgets.seedTapDemo(std::move(done)); },
      .pulse = [this](const std::string& deviceId, const JSONValue& data) { devices.handlePulse(deviceId, data); },
      .loops = {{timings.refreshPeriod,
                 [this](Done done) { core.refresh([this, done] { pairingHost.refreshPairingHost(done); }); }},
                {timings.configStatusPeriod,
                 [this](Done done) { tools.refreshMCPStatuses([this, done] { tools.refreshCLIStatus(done); }); }},
                {timings.usagePeriod, [this](Done done) { feeds.usagePass(std::move(done)); }},
                {timings.statisticsPeriod, [this](Done done) { feeds.statisticsPass(std::move(done)); }},
                {timings.launcherPeriod, [this](Done done) { feeds.launcherPass(std::move(done)); }}},
      .refreshSteps = {[this](RefreshSnapshot& snapshot, Done done) {
                         // The device and widget steps apply the snapshot in place and call done
                         // at once, so the next step starts straight after.
                         devices.applyRefresh(snapshot);
                         done();
                       },
                       [this](RefreshSnapshot& snapshot, Done done) {
                         widgets.applyRefresh(snapshot);
                         done();
                       },
                       [this](RefreshSnapshot&, Done done) {
                         // Runs after the widgets step, so it reads the widget list as that step
                         // left it; done is handed to the consent service to call when its
                         // asynchronous check ends.
                         consent.refreshActionStatus(widgets.widgets().value(), std::move(done));
                       }},
  });
}

// The hub's threads call the services (pulses): they end first.
AppServices::~AppServices() { core.joinHub(); }

}  // namespace dovel
