// Construction, start, online switching, stop and the messages to the devices.
#include "Dovel/Core/HubController.hpp"

#include "Dovel/Core/AppLog.hpp"
#include "Dovel/Core/CommandLineToken.hpp"
#include "Dovel/Core/HubSecrets.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"

namespace dovel {

namespace {

// Lifecycle hooks may be empty; one is called only when set.
void run(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

// The relay switch and the onboarding flag are read from the settings once, here.
HubController::HubController(HubControllerConfig config, PlatformServices platform, AppSettings& settings,
                             ControllerRuntime& runtime)
    : config_(std::move(config)),
      platform_(std::move(platform)),
      settings_(settings),
      runtime_(runtime),
      parts_{.store = std::make_shared<HubStore>(config_.supportFolder),
             .records = std::make_shared<WidgetDataStore>(config_.supportFolder / "store")},
      relayEnabled_(settings.relayEnabled()),
      didOnboard_(settings.didOnboard()) {
  // The stores' maker links them, so that widgets deleted before the first
  // start lose their records too.
  dropRecordsWithWidgets(*parts_.store, parts_.records);
}

// Posted work and timers find the controller gone once alive_ is, after
// the hub's threads have been joined.
HubController::~HubController() { runner_.stop(); }

void HubController::setLifecycle(HubLifecycle lifecycle) {
  lifecycle_ = std::move(lifecycle);
  // One started flag per loop, all false, so the flags match the new loop list by index.
  loopsStarted_.assign(lifecycle_.loops.size(), false);
}

ControllerRuntime::Work HubController::guarded(std::function<void()> work) const {
  // The closure holds only a weak reference; once the controller is destroyed, lock() fails and
  // the work is dropped.
  return [alive = aliveWeak_, work = std::move(work)] {
    if (alive.lock()) work();
  };
}

void HubController::tellDevices(std::function<void(DovelHubServer&)> send) {
  if (!parts_.server) return;
  inBackground(
      [server = *parts_.server, send = std::move(send)]() mutable {
        send(server);
        // inBackground needs a result to post back; the empty apply ignores it.
        return true;
      },
      [](bool) {});
}

// --- Start

void HubController::start() {
  // Runs on every call, before the once-only guard.
  run(lifecycle_.starting);
  if (didStart_) return;
  didStart_ = true;
  run(lifecycle_.firstStart);

  addresses_.assign(config_.lanAddresses());
  macName_.assign(config_.computerName());
  // didStart_ is already set, so after a failed credential a later start() does not try again.
  parts_.credential = loadOrCreateCredential(macName_.value(), addresses_.value(), config_.fatal);
  if (!parts_.credential) return;  // the fatal handler has been called
  const std::string writeToken = loadOrCreateSecret(KeychainAccount::writeToken);
  parts_.relaySecret = loadOrCreateSecret(KeychainAccount::relaySecret);
  storeCommandLineToken(config_.supportFolder, writeToken);
  parts_.pairing = std::make_shared<PairingService>(macName_.value(), writeToken, config_.supportFolder);
  buildServer();

  // Before the onboarding is done, the server is built but no task is started.
  if (settings_.didOnboard()) startServer();
  run(lifecycle_.started);
}

void HubController::buildServer() {
  // The hub is published under its first, best LAN address, or the loopback address when there is
  // none.
  const std::string publicHost = addresses_.value().empty() ? "127.0.0.1" : addresses_.value().front();
  parts_.server.emplace(
      HubStateServices{parts_.store, parts_.pairing, parts_.records},
      HubServerSettings{.devicePort = config_.port,
                        .adminPort = config_.adminPort,
                        .publicHost = publicHost,
                        .tlsCredential = parts_.credential,
                        .onPulse =
                            [pulse = lifecycle_.pulse](const std::string& deviceId, const JSONValue& data) {
                              // The hook is captured by value, so a later setLifecycle does not
                              // reach the server; an empty hook drops the pulse.
                              if (pulse) pulse(deviceId, data);
                            },
                        .relayInfo = [] { return std::optional<RelayInfo>(relayInfo()); },
                        .options = config_.serverOptions});
}

// --- Online switching and stop

void HubController::setOnline(bool online) {
  // The previous value lets onlineDidChange ignore a set to the same value.
  const bool previous = online_.value();
  online_.set(online);
  onlineDidChange(previous);
}

void HubController::onlineDidChange(bool previous) {
  if (online_.value() == previous) return;
  if (online_.value()) {
    if (pendingStop_) {
      // Back on within the offline wait: the hub never stopped, so the
      // devices that were told it goes offline hear that it is back.
      runtime_.cancel(*pendingStop_);
      pendingStop_.reset();
      // When the stop is cancelled and the task still runs, only the readiness is resent;
      // otherwise the hub starts afresh.
      if (serverTask_) {
        broadcastMacReady(settings_.didOnboard());
        return;
      }
    }
    startServer();
    return;
  }
  tellDevices([](DovelHubServer& server) { server.publishOffline(); });
  if (pendingStop_) runtime_.cancel(*pendingStop_);
  // With an offlineWait of 250 ms, the devices get the offline message and the server stops about
  // a quarter second later, unless setOnline(true) cancels this timer first.
  pendingStop_ = runtime_.after(config_.timings.offlineWait, guarded([this] {
                                  pendingStop_.reset();
                                  stop();
                                }));
}

void HubController::stop() {
  // The announcement, relay and server task go first and the observable fields after them. The
  // stopped hook runs last, so it sees the hub already down.
  platform_.advertiser->stop();
  stopRelay();
  cancelServerTask();
  running_.assign(false);
  listeningPorts_.reset();
  listening_.assign(false);
  listenProblem_.assign(std::nullopt);
  run(lifecycle_.stopped);
}

void HubController::stopRelay() { relayConnected_.assign(false); }

void HubController::broadcastMacReady(bool ready) {
  tellDevices([ready](DovelHubServer& server) { server.publishMacReady(ready); });
}

RelayInfo relayInfo() { return RelayInfo{.enabled = false}; }

void HubController::completeOnboarding() {
  settings_.setDidOnboard(true);
  settings_.sync();
  didOnboard_.set(true);
  // The ready broadcast is the onboarded hook's done callback, so the devices hear of it only once
  // the hook finishes; with no hook it is sent at once.
  auto ready = [this] { broadcastMacReady(true); };
  if (lifecycle_.onboarded) {
    lifecycle_.onboarded(ready);
  } else {
    ready();
  }
}

}  // namespace dovel
