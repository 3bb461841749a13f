// Construction, the observable fields, start, online switching and stop.
#include "Dovel/Core/HubController.hpp"

#include "Dovel/Core/AppLog.hpp"
#include "Dovel/Core/CommandLineToken.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"

namespace dovel {

HubController::HubController(HubControllerConfig config, PlatformServices platform, AppSettings& settings,
                             ControllerRuntime& runtime)
    : config_(std::move(config)),
      platform_(std::move(platform)),
      settings_(settings),
      runtime_(runtime),
      store_(std::make_shared<HubStore>(config_.supportFolder)),
      appearanceStyle_(settings.appearance()),
      autoConsentEnabled_(settings.autoConsentControl()),
      relayEnabled_(settings.relayEnabled()) {}

// Posted work and timers find the controller gone once alive_ is, after
// the hub's threads have been joined.
HubController::~HubController() { runner_.stop(); }

void HubController::setObserver(Observer observer) { observer_ = std::move(observer); }

void HubController::setChirpHandler(ChirpHandler handler) { chirpHandler_ = std::move(handler); }

void HubController::announce(ControllerField field) {
  if (observer_) observer_(field);
}

ControllerRuntime::Work HubController::guarded(std::function<void()> work) {
  return [alive = aliveWeak_, work = std::move(work)] {
    if (alive.lock()) work();
  };
}

bool HubController::didOnboard() const { return settings_.didOnboard(); }
bool HubController::didShowWidgetHint() const { return settings_.didShowWidgetHint(); }
void HubController::dismissWidgetHint() { settings_.setDidShowWidgetHint(true); }

// --- Fields with side effects

void HubController::setOnline(bool online) {
  const bool previous = online_;
  online_ = online;
  announce(ControllerField::online);
  onlineDidChange(previous);
}

void HubController::setAppearanceStyle(AppearanceStyle style) {
  appearanceStyle_ = style;
  announce(ControllerField::appearanceStyle);
  appearanceStyleDidChange();
}

void HubController::appearanceStyleDidChange() {
  settings_.setAppearance(appearanceStyle_);
  platform_.appearance->apply(appearanceStyle_);
  pushAppearance();
}

void HubController::setAutoConsentEnabled(bool enabled) {
  autoConsentEnabled_ = enabled;
  announce(ControllerField::autoConsentEnabled);
  settings_.setAutoConsentControl(autoConsentEnabled_);
}

// --- Start

void HubController::start() {
  platform_.appearance->apply(appearanceStyle_);
  pushAppearance();
  if (didStart_) return;
  didStart_ = true;
  if (settings_.keyboardControl()) enableKeyboardControl();

  assign(addresses_, config_.lanAddresses(), ControllerField::addresses);
  assign(macName_, config_.computerName(), ControllerField::macName);
  credential_ = loadOrCreateCredential();
  if (!credential_) return;  // the fatal handler has been called
  const std::string writeToken = loadOrCreateSecret(KeychainAccount::writeToken);
  relaySecret_ = loadOrCreateSecret(KeychainAccount::relaySecret);
  storeCommandLineToken(config_.supportFolder, writeToken);
  pairing_ = std::make_shared<PairingService>(macName_, writeToken, config_.supportFolder);
  records_ = std::make_shared<WidgetDataStore>(config_.supportFolder / "store");
  buildServer();

  if (settings_.didOnboard()) startServer();
  platform_.appearance->watch(guarded([this] { pushAppearance(); }));
}

void HubController::buildServer() {
  const std::string publicHost = addresses_.empty() ? "127.0.0.1" : addresses_.front();
  server_.emplace(HubStateServices{store_, pairing_, records_},
                  HubServerSettings{.devicePort = config_.port,
                                    .adminPort = config_.adminPort,
                                    .publicHost = publicHost,
                                    .tlsCredential = credential_,
                                    .onPulse = [this](const std::string& deviceId,
                                                      const JSONValue& data) { handlePulse(deviceId, data); },
                                    .relayInfo = [] { return std::optional<RelayInfo>(relayInfo()); },
                                    .options = config_.serverOptions});
}

// --- Online switching and stop

void HubController::onlineDidChange(bool previous) {
  if (online_ == previous) return;
  if (online_) {
    if (pendingStop_) {
      // Back on within the offline wait: the hub never stopped, so the
      // devices that were told it goes offline hear that it is back.
      runtime_.cancel(*pendingStop_);
      pendingStop_.reset();
      if (serverTask_) {
        broadcastMacReady(settings_.didOnboard());
        return;
      }
    }
    startServer();
    return;
  }
  if (server_) {
    inBackground([server = *server_]() mutable {
      server.publishOffline();
      return true;
    }, [](bool) {});
  }
  if (pendingStop_) runtime_.cancel(*pendingStop_);
  pendingStop_ = runtime_.after(config_.timings.offlineWait, guarded([this] {
                                  pendingStop_.reset();
                                  stop();
                                }));
}

void HubController::stop() {
  platform_.advertiser->stop();
  stopRelay();
  cancelServerTask();
  setRunning(false);
  listeningPorts_.reset();
  assign(connectedDeviceIds_, {}, ControllerField::connectedDeviceIds);
  if (!openWidgetsByDevice_.empty()) {
    openWidgetsAnimated_ = true;
    openWidgetsByDevice_.clear();
    announce(ControllerField::openWidgetsByDevice);
  }
}

void HubController::stopRelay() { assign(relayConnected_, false, ControllerField::relayConnected); }

void HubController::setRunning(bool running) { assign(running_, running, ControllerField::running); }

// --- Messages to the devices and from them

void HubController::broadcastMacReady(bool ready) {
  if (!server_) return;
  inBackground([server = *server_, ready]() mutable {
    server.publishMacReady(ready);
    return true;
  }, [](bool) {});
}

void HubController::pushAppearance() {
  const bool dark = platform_.appearance->looksDark();
  assign(looksDark_, dark, ControllerField::looksDark);
  if (!server_) return;
  inBackground([server = *server_, dark]() mutable {
    server.publishAppearance(dark);
    return true;
  }, [](bool) {});
}

void HubController::handlePulse(const std::string& deviceId, const JSONValue& data) {
  bool ring = false;
  if (const auto* object = data.ifObject()) {
    if (auto member = object->find("ring"); member != object->end()) {
      const bool* flag = member->second.ifBool();
      ring = flag && *flag;
    }
  }
  runtime_.post(guarded([this, chirp = BirdChirp{deviceId, ring}] {
    if (chirpHandler_) chirpHandler_(chirp);
  }));
}

RelayInfo HubController::relayInfo() { return RelayInfo{.enabled = false}; }

// --- The main window and the onboarding

void HubController::applyLaunchAtLogin() { platform_.loginItem->setLaunchAtLogin(settings_.serverAlwaysOn()); }

void HubController::completeOnboarding() {
  settings_.setDidOnboard(true);
  settings_.sync();
  announce(ControllerField::didOnboard);
  seedTapDemo([this] { broadcastMacReady(true); });
}

}  // namespace dovel
