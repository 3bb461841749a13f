#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "Dovel/Core/AppSettings.hpp"
#include "Dovel/Appearance/AppearanceStyle.hpp"
#include "Dovel/Devices/BirdChirp.hpp"
#include "Dovel/Widgets/BuiltInWidget.hpp"
#include "Dovel/Consent/ConsentRequest.hpp"
#include "Dovel/Controller/ControllerField.hpp"
#include "Dovel/Core/ControllerRuntime.hpp"
#include "Dovel/Core/HubControllerConfig.hpp"
#include "Dovel/Core/HubRunner.hpp"
#include "Dovel/Core/PlatformServices.hpp"
#include "DovelKit/MCP/CLIInstallState.hpp"
#include "DovelKit/MCP/MCPRegistrationStatus.hpp"
#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Models/Pairing.hpp"
#include "DovelKit/Models/RelayInfo.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"

namespace dovel {

class HubStore;
class PairingService;
class WidgetDataStore;

// The application's one coordinator: it owns the hub's state services and
// the hub server, starts and stops the hub, runs the periodic loops, holds
// everything the windows show and carries out their commands. Plain C++:
// the QObject face (HubControllerObject) turns its field changes into
// property notifications for the views.
//
// Threads: every public operation, and every change of a field, happens on
// the controller's thread (the runtime's; the GUI thread in the program),
// except handlePulse, which the hub calls from its request threads. Service
// calls that touch files or wait for locks run on the runtime's background
// thread and come back with a post; the hub server runs on threads of its
// own (HubRunner). Operations that "start" work return at once; their
// optional `done` is called on the controller's thread when it is over.
//
// Observers: each change of an observable field is announced once, after
// the new value is stored, through the observer with the field's name.
// Fields assigned by a pass (refresh, status loops) are assigned, and
// announced, only when their value changes.
//
// Extending it: the operations of the other services (pairing host and QR,
// keyboard, built-ins, consent, devices, agent registrations) are members
// in files of their own, HubController<Concept>.cpp, and reach the hub
// through `store()`, `pairing()` and `server()`, posting results back as
// the refresh does.
class HubController {
 public:
  using Done = std::function<void()>;
  using Observer = std::function<void(ControllerField)>;
  using ChirpHandler = std::function<void(const BirdChirp&)>;

  // Opens the widget store over the support folder and reads the settings;
  // starts nothing (no task, listener, keychain access or timer). The
  // settings and the runtime are not owned and must outlive the controller.
  HubController(HubControllerConfig config, PlatformServices platform, AppSettings& settings,
                ControllerRuntime& runtime);
  // Stops the hub and waits for its threads; loops and pending work end.
  ~HubController();
  HubController(const HubController&) = delete;
  HubController& operator=(const HubController&) = delete;

  void setObserver(Observer observer);
  // The device tiles' channel: one call per pulse, nothing kept or replayed.
  void setChirpHandler(ChirpHandler handler);

  // --- Observable fields

  [[nodiscard]] bool online() const { return online_; }
  // Stores and announces the switch; a change starts the hub, or tells the
  // devices it goes offline and stops it after the offline wait. Switching
  // back on during that wait cancels the stop: the hub keeps running and
  // the devices are told the computer's readiness again.
  void setOnline(bool online);
  [[nodiscard]] AppearanceStyle appearanceStyle() const { return appearanceStyle_; }
  // Stores, announces, saves the setting, applies the look and tells the devices.
  void setAppearanceStyle(AppearanceStyle style);
  [[nodiscard]] bool autoConsentEnabled() const { return autoConsentEnabled_; }
  // Stores, announces and saves the setting, also when it did not change.
  void setAutoConsentEnabled(bool enabled);
  [[nodiscard]] bool relayEnabled() const { return relayEnabled_; }
  [[nodiscard]] bool relayConnected() const { return relayConnected_; }
  [[nodiscard]] const std::set<std::string>& connectedDeviceIds() const { return connectedDeviceIds_; }
  // The hub server task is running (from its preparation to its end).
  [[nodiscard]] bool running() const { return running_; }
  [[nodiscard]] const std::vector<std::string>& addresses() const { return addresses_; }
  [[nodiscard]] const std::string& macName() const { return macName_; }
  [[nodiscard]] bool pairingHostAvailable() const { return pairingHostAvailable_; }
  [[nodiscard]] bool pairingHostTethered() const { return pairingHostTethered_; }
  [[nodiscard]] const std::vector<PairingRecord>& pairedDevices() const { return pairedDevices_; }
  [[nodiscard]] const std::vector<WidgetManifest>& widgets() const { return widgets_; }
  [[nodiscard]] const std::optional<std::string>& activeWidgetId() const { return activeWidgetId_; }
  [[nodiscard]] const std::map<std::string, std::string>& openWidgetsByDevice() const { return openWidgetsByDevice_; }
  // Whether the last change of openWidgetsByDevice added or removed a device,
  // so that the views animate it.
  [[nodiscard]] bool openWidgetsChangeAnimated() const { return openWidgetsAnimated_; }
  [[nodiscard]] const std::optional<ConsentRequest>& pendingConsent() const { return pendingConsent_; }
  [[nodiscard]] const std::map<std::string, WidgetActionStatus>& actionStatus() const { return actionStatus_; }
  [[nodiscard]] bool keyboardControlEnabled() const { return keyboardControlEnabled_; }
  [[nodiscard]] const std::map<std::string, MCPRegistrationStatus>& mcpStatuses() const { return mcpStatuses_; }
  [[nodiscard]] CLIInstallState cliInstall() const { return cliInstall_; }
  [[nodiscard]] const std::string& cliInstallDirPath() const { return cliInstallDirPath_; }
  [[nodiscard]] bool cliOnPath() const { return cliOnPath_; }
  // The onboarding has been completed (the setting dovel.didOnboard).
  [[nodiscard]] bool didOnboard() const;
  // The user has dismissed the first-widget hint (dovel.didShowWidgetHint).
  [[nodiscard]] bool didShowWidgetHint() const;
  // Stores the hint as dismissed, for good.
  void dismissWidgetHint();
  // The pairing code; a null image before the first one and while the
  // computer has no LAN address.
  [[nodiscard]] const QImage& qrImage() const { return qrImage_; }
  // Whether the application looks dark, as last told to the devices.
  [[nodiscard]] bool looksDark() const { return looksDark_; }
  // The setting serverAlwaysOn: stay registered as a login item.
  [[nodiscard]] bool serverAlwaysOn() const;

  // --- Plain state

  [[nodiscard]] int port() const { return config_.port; }
  [[nodiscard]] int adminPort() const { return config_.adminPort; }
  [[nodiscard]] bool didStart() const { return didStart_; }
  // The ports the hub listens on while it serves; nothing otherwise.
  [[nodiscard]] const std::optional<HubPorts>& listeningPorts() const { return listeningPorts_; }
  [[nodiscard]] const std::optional<DovelTLSCredential>& credential() const { return credential_; }
  [[nodiscard]] const std::optional<std::string>& relaySecret() const { return relaySecret_; }
  // The services, for the controller's other operations. pairing() and
  // server() are empty until the first start.
  [[nodiscard]] const std::shared_ptr<HubStore>& store() const { return store_; }
  [[nodiscard]] const std::shared_ptr<PairingService>& pairing() const { return pairing_; }
  [[nodiscard]] const std::optional<DovelHubServer>& server() const { return server_; }
  [[nodiscard]] ControllerRuntime& runtime() const { return runtime_; }

  // --- Start, online switching and stop

  // Every call applies the stored look and tells the devices. The first
  // call also reads the addresses and the computer's name, loads or makes
  // the TLS identity and the two secrets, builds the pairing service, the
  // record store and the hub server, starts the hub when the onboarding was
  // completed, and follows the desktop's look from then on.
  void start();
  // Starts the server task unless there is no server yet or a task exists.
  // The task claims the built-ins, announces the hub, refreshes the pairing
  // host, starts the loops that are not running, tells the devices the look
  // and the readiness, then runs the hub, again after each failure (after
  // 1, 2, 4, 5, 5… s, each failure logged with its attempt number).
  void startServer();
  // Withdraws the announcement, ends the server task, and forgets the
  // connected devices and their open widgets. The loops keep running.
  void stop();
  void stopRelay();
  // Tells the devices whether the computer is ready; nothing without a server.
  void broadcastMacReady(bool ready);
  // Tells the devices whether the application looks dark; nothing without a server.
  void pushAppearance();
  // The hub's pulse callback; callable from any thread. A chirp goes to the
  // tiles in every case, with `ring` only for a JSON object whose "ring" is
  // the boolean true.
  void handlePulse(const std::string& deviceId, const JSONValue& data);
  // The hub's relay callback: the relay is never enabled here.
  [[nodiscard]] static RelayInfo relayInfo();

  // --- The main window and the onboarding

  // Brings the login item in line with the setting serverAlwaysOn.
  void applyLaunchAtLogin();
  // Stores and announces the setting, then brings the login item in line;
  // the hub keeps running either way.
  void setServerAlwaysOn(bool on);
  // Records the onboarding as done, seeds the tap demo into an empty
  // catalogue, then tells the devices the computer is ready.
  void completeOnboarding();

  // --- Refresh and open widgets

  // Copies the paired devices, the connected devices and their open
  // widgets, the catalogue and the active widget into the fields (each only
  // when it changed), keeping unconfirmed opens for three passes.
  void refresh(Done done = {});
  // Shows a widget on every connected device at once, then makes it the
  // active widget and tells the devices.
  void openWidget(const std::string& widgetId);
  // Shows a widget on one device at once, then makes it that device's
  // active widget and tells that device.
  void openWidget(const std::string& widgetId, const std::string& deviceId);

  // --- Seeding and deletion

  // Publishes the tap demo when the catalogue is empty and the document
  // exists (silently nothing otherwise), then refreshes.
  void seedTapDemo(Done done = {});
  // Deletes the widget (an unknown id changes nothing), then refreshes.
  void deleteWidget(const std::string& widgetId, Done done = {});

  // --- Keyboard control (HubControllerKeyboard.cpp)

  // Whether this desktop session can give the application global hot keys.
  [[nodiscard]] bool hotKeysAvailable() const;
  // Registers the ten hot keys and watches the modifiers; does nothing when
  // enabled already.
  void enableKeyboardControl();
  // Releases the keys and stops watching, telling the devices to hide their
  // hints when they were shown; does nothing when disabled already.
  void disableKeyboardControl();
  // The settings toggle: stores dovel.keyboardControl, then enables or disables.
  void setKeyboardControl(bool on);
  // Hot keys 1 to 9 open the widget in that place of the catalogue on every
  // device (none beyond its end); 10 shows the devices' launcher.
  void handleHotKeySlot(int slot);
  // The modifier watch: tells the devices to show or hide their hot-key
  // hints, only when that changes.
  void updateHotkeyHints(bool controlAndAltHeld);

  // --- Agent registrations and the command-line link (HubControllerTools.cpp)

  // Called on the controller's thread with what went wrong, in words for the
  // user, or nothing when the change was made.
  using ProblemDone = std::function<void(const std::optional<std::string>& problem)>;
  // The agents whose configuration can carry the MCP server, in menu order.
  [[nodiscard]] std::vector<AgentInfo> mcpClients() const;
  // Reads the agents' files and assigns mcpStatuses when it changed.
  void refreshMCPStatuses(Done done = {});
  // Looks for the link and assigns the three cliInstall fields that changed.
  void refreshCLIStatus(Done done = {});
  // Writes or removes the agent's entry (an unknown agent changes nothing),
  // refreshes the statuses, then reports. A problem is also logged.
  void setMCPRegistered(bool install, const std::string& agentId, ProblemDone done = {});
  // Makes the link, or removes the links to the tool, refreshes the status,
  // then reports. A problem is also logged.
  void setCLIInstalled(bool install, ProblemDone done = {});

  // --- The onboarding's network check (HubControllerTools.cpp)

  // Asks whether the local network may be used; `answer` runs on the
  // controller's thread, unless the controller is gone by then.
  void requestLocalNetworkAuthorization(std::function<void(bool granted)> answer);

  // --- Pairing host and QR code (HubControllerPairingHost.cpp)

  // Reads the addresses and keeps addresses, pairingHostAvailable,
  // pairingHostTethered and qrImage current. The code is made again only
  // when its host, port, pairing token or certificate fingerprint changed;
  // without an address it is cleared. Nothing before the first start.
  void refreshPairingHost(Done done = {});
  // This computer's kind as the pairing code names it; read once.
  const std::string& computerKind();

  // --- Built-in widgets (HubControllerBuiltIns.cpp)

  // The first catalogue widget (as of the last refresh) made from the row.
  [[nodiscard]] const WidgetManifest* installedManifest(const BuiltInWidget& row) const;
  // The SHA-256 of the row's document, kept once read; nothing without one.
  std::optional<std::string> builtInTemplateHash(const BuiltInWidget& row);
  // Installed, its document readable, and the document differs from the
  // one installed (by template hash; by version for a widget without one).
  bool hasUpdate(const BuiltInWidget& row);
  int updatesAvailableCount();
  // Publishes the row's document with its icon and actions (consented) and
  // shows it, then refreshes. Nothing when it is installed, its document is
  // missing, or the catalogue is full.
  void installBuiltIn(const BuiltInWidget& row, Done done = {});
  // Replaces the installed widget's document with the row's, the version's
  // changelog entry as its note, and its actions; then refreshes.
  void updateBuiltIn(const BuiltInWidget& row, Done done = {});

  // --- Consent to widget actions (HubControllerConsent.cpp)

  // Allows the widget's actions and withdraws its request; then refreshes.
  void approveConsent(const std::string& widgetId, Done done = {});
  // "Not now": the widget is not asked about again during this run unless
  // the user reviews it. The store is not touched.
  void dismissConsent(const std::string& widgetId);
  // Withdraws the consent and puts the widget off; then refreshes.
  void revokeConsent(const std::string& widgetId, Done done = {});
  // Opens the widget's request, when it has actions and is in the catalogue.
  void reviewActions(const std::string& widgetId, Done done = {});
  // Takes the widget out of dismissedConsent, so that it may be asked about again.
  void liftPutOff(const std::string& widgetId) { dismissedConsent_.erase(widgetId); }
  [[nodiscard]] const std::set<std::string>& dismissedConsent() const { return dismissedConsent_; }

  // --- Devices (HubControllerDevices.cpp)

  // The tint index (0 to 5) of each paired device showing the widget, in
  // pairing order: its chosen tint, else its position.
  [[nodiscard]] std::vector<std::int64_t> devicesShowing(const std::string& widgetId) const;
  // Tells every device that this one is gone, forgets its pairing and its
  // own active widget, then refreshes.
  void forgetDevice(const std::string& deviceId, Done done = {});
  // The same for every paired device.
  void forgetAllDevices(Done done = {});
  // Renames the device to the trimmed name, then refreshes; a blank name does nothing.
  void renameDevice(const std::string& deviceId, const std::string& name, Done done = {});
  // Stores the tint and tells that device alone, then refreshes; an index
  // outside 0 to 5 does nothing.
  void setBirdColor(const std::string& deviceId, std::int64_t index, Done done = {});

  // --- Keychain secrets

  // The keychain item's text, or a new 43-character token stored under the
  // account first. An empty or non-UTF-8 item counts as missing. A read
  // that fails gives a new token for this run without replacing the item;
  // a failed store is logged and the new token is still used.
  static std::string loadOrCreateSecret(std::string_view account);

 private:
  struct ServerTask;

  // Runs `work` on the background thread and `apply` with its result on the
  // controller's thread, unless the controller is gone by then.
  template <class Work, class Apply>
  void inBackground(Work work, Apply apply);
  // `work` run on the controller's thread, unless the controller is gone.
  ControllerRuntime::Work guarded(std::function<void()> work);
  void announce(ControllerField field);
  template <class T>
  void assign(T& field, T value, ControllerField name);

  void onlineDidChange(bool previous);
  void appearanceStyleDidChange();
  std::optional<DovelTLSCredential> loadOrCreateCredential();
  void buildServer();

  // The server task's steps.
  void prepareServerTask(const std::shared_ptr<ServerTask>& task);
  void runServer(const std::shared_ptr<ServerTask>& task);
  void serverRunEnded(const std::shared_ptr<ServerTask>& task, std::optional<ServerError> error);
  void endServerTask(const std::shared_ptr<ServerTask>& task);
  void cancelServerTask();
  void setRunning(bool running);

  // The loops: each runs a pass, waits its period after the pass, repeats.
  void startLoops();
  void startLoop(bool& started, std::chrono::milliseconds period, std::function<void(Done)> pass);
  void repeatLoop(std::chrono::milliseconds period, std::function<void(Done)> pass);
  void usagePass(Done done);
  void statisticsPass(Done done);

  void broadcastHotkeyHints(bool on);

  // The end of each refresh pass: the action statuses and the consent request.
  void refreshActionStatus(const std::vector<WidgetManifest>& catalogue, Done done);
  void setPendingConsent(std::optional<ConsentRequest> request);

  void reconcileOpenWidgets(const std::map<std::string, std::string>& reported);
  void applyOpenWidgets(std::map<std::string, std::string> shown);

  const HubControllerConfig config_;
  const PlatformServices platform_;
  AppSettings& settings_;       // not owned; outlives this
  ControllerRuntime& runtime_;  // not owned; outlives this
  // Closures posted to the controller's thread hold this weakly; the weak
  // copy is never assigned, so any thread may copy it.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  const std::weak_ptr<int> aliveWeak_ = alive_;
  Observer observer_;
  ChirpHandler chirpHandler_;

  // Services, kept for the life of the controller once made.
  std::shared_ptr<HubStore> store_;
  std::shared_ptr<PairingService> pairing_;
  std::shared_ptr<WidgetDataStore> records_;
  std::optional<DovelTLSCredential> credential_;
  std::optional<DovelHubServer> server_;
  HubRunner runner_;  // after alive_: its threads are joined before alive_ goes

  // Observable fields, initial values as the views first see them.
  bool online_ = true;
  AppearanceStyle appearanceStyle_ = AppearanceStyle::automatic;
  bool autoConsentEnabled_ = false;
  bool relayEnabled_ = true;
  bool relayConnected_ = false;
  std::set<std::string> connectedDeviceIds_;
  bool running_ = false;
  std::vector<std::string> addresses_;
  std::string macName_ = "Computer";
  bool pairingHostAvailable_ = false;
  bool pairingHostTethered_ = false;
  std::vector<PairingRecord> pairedDevices_;
  std::vector<WidgetManifest> widgets_;
  std::optional<std::string> activeWidgetId_;
  std::map<std::string, std::string> openWidgetsByDevice_;
  bool openWidgetsAnimated_ = false;
  std::optional<ConsentRequest> pendingConsent_;
  std::map<std::string, WidgetActionStatus> actionStatus_;
  bool keyboardControlEnabled_ = false;
  std::map<std::string, MCPRegistrationStatus> mcpStatuses_;
  CLIInstallState cliInstall_ = CLIInstallState::notInstalled;
  std::string cliInstallDirPath_;
  bool cliOnPath_ = true;
  QImage qrImage_;
  bool looksDark_ = false;

  // Plain state.
  std::optional<std::string> relaySecret_;
  bool hotkeyHintsOn_ = false;  // exactly Ctrl and Alt are held, as last told
  bool didStart_ = false;
  std::map<std::string, std::string> optimisticOpen_;
  std::map<std::string, std::int64_t> optimisticGrace_;
  std::shared_ptr<ServerTask> serverTask_;
  std::optional<ControllerRuntime::TimerId> pendingStop_;  // the offline wait
  std::optional<HubPorts> listeningPorts_;
  std::optional<std::string> lastQRPayloadKey_;  // host|port|token|fingerprint of qrImage_
  std::optional<std::string> computerKind_;
  std::set<std::string> dismissedConsent_;  // this run only
  std::map<std::string, std::string> templateHashCache_;  // slug to hash
  bool refreshLoopStarted_ = false;
  bool configStatusLoopStarted_ = false;
  bool usageLoopStarted_ = false;
  bool statisticsLoopStarted_ = false;
};

template <class Work, class Apply>
void HubController::inBackground(Work work, Apply apply) {
  auto applyHere = [alive = aliveWeak_, apply = std::move(apply)](auto result) mutable {
    if (alive.lock()) apply(std::move(result));
  };
  runtime_.background([&runtime = runtime_, work = std::move(work), applyHere = std::move(applyHere)]() mutable {
    auto result = work();
    runtime.post([applyHere = std::move(applyHere), result = std::move(result)]() mutable {
      applyHere(std::move(result));
    });
  });
}

template <class T>
void HubController::assign(T& field, T value, ControllerField name) {
  if (field == value) return;
  field = std::move(value);
  announce(name);
}

}  // namespace dovel
