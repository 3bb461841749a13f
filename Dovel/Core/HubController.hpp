#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Dovel/Core/AppSettings.hpp"
#include "Dovel/Core/ControllerRuntime.hpp"
#include "Dovel/Core/HubControllerConfig.hpp"
#include "Dovel/Core/HubRunner.hpp"
#include "Dovel/Core/ListenProblem.hpp"
#include "Dovel/Core/Observable.hpp"
#include "Dovel/Core/PlatformServices.hpp"
#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Models/Pairing.hpp"
#include "DovelKit/Models/RelayInfo.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"

namespace dovel {

class HubStore;
class PairingService;
class WidgetDataStore;

// What one refresh pass read from the hub, off the controller's thread.
// The device fields are empty before the first start.
struct RefreshSnapshot {
  std::optional<std::vector<PairingRecord>> pairedDevices;
  std::optional<std::set<std::string>> connectedDeviceIds;
  std::optional<std::map<std::string, std::string>> openWidgets;
  ListWidgetsResult catalogue;
};

// A refresh step takes the pass's snapshot and calls `done` once applied.
using RefreshStep = std::function<void(RefreshSnapshot& snapshot, std::function<void()> done)>;

// A loop that starts with the first server task: it runs a pass, waits
// `period` after the pass has ended, and repeats.
struct HubLoop {
  std::chrono::milliseconds period;
  std::function<void(std::function<void()> done)> pass;
};

// What the services above the core do at the points of the hub's life, and
// the core's loops and refresh steps. The application wires them
// (AppServices); any hook may stay empty.
struct HubLifecycle {
  using Done = std::function<void()>;
  // Every start(), first of all: the look.
  std::function<void()> starting;
  // The first start(), before the keychain is read: keyboard control.
  std::function<void()> firstStart;
  // The first start(), once the server exists: follow the desktop's look.
  std::function<void()> started;
  // Each server task, first of all: the built-in widgets adopted in the store.
  std::function<void(Done)> adopting;
  // Each server task, after the announcement and before the loops: the pairing host.
  std::function<void(Done)> preparing;
  // Each server task, once the loops run: tell the devices the look.
  std::function<void()> serving;
  // After stop(): the connected devices and their open widgets are gone.
  std::function<void()> stopped;
  // completeOnboarding(), before the devices hear the computer is ready: the first widget.
  std::function<void(Done)> onboarded;
  // One device pulse; called on the hub's request threads.
  std::function<void(const std::string& deviceId, const JSONValue& data)> pulse;
  std::vector<HubLoop> loops;
  // Each refresh pass runs these in order.
  std::vector<RefreshStep> refreshSteps;
};

// The hub's parts, made at the first start (the stores at construction).
struct HubParts {
  std::shared_ptr<HubStore> store;
  std::shared_ptr<PairingService> pairing;
  std::shared_ptr<WidgetDataStore> records;
  std::optional<DovelTLSCredential> credential;
  std::optional<DovelHubServer> server;
  std::optional<std::string> relaySecret;
};

// The hub's relay callback: the relay is never enabled here.
[[nodiscard]] RelayInfo relayInfo();

// The application's core: it owns the hub's state services and the hub
// server, the keychain secrets, the settings and the loops; it starts and
// stops the hub and switches it online and offline. The services of the
// application's concerns (devices, widgets, consent, pairing host,
// appearance, tools, statistics, login) sit on it and reach the hub through
// parts() and tellDevices(). Plain C++; HubControllerObject shows its fields
// to QML.
//
// Not copyable (its fields and runner are not).
//
// Threads: every public operation, and every change of a field, happens on
// the controller's thread (the runtime's; the GUI thread in the program).
// Service calls that touch files or wait for locks run on the runtime's
// background thread through inBackground; the hub server runs on threads of
// its own (HubRunner). Operations that "start" work return at once; their
// optional `done` is called on the controller's thread when it is over.
class HubController {
 public:
  using Done = std::function<void()>;

  // Opens the widget and record stores over the support folder (making the
  // record store's folder when missing; deleting a widget drops its records
  // from then on) and reads the settings; starts nothing (no task,
  // listener, keychain access or timer). The settings and the runtime are
  // not owned and must outlive the controller.
  HubController(HubControllerConfig config, PlatformServices platform, AppSettings& settings,
                ControllerRuntime& runtime);
  // Stops the hub and waits for its threads; loops and pending work end.
  ~HubController();
  // Ends the hub's run and waits for its threads, after which nothing calls
  // the lifecycle's pulse. Without a later start, the hub stays down.
  void joinHub() { runner_.stopAndWait(); }

  // Set once, before start().
  void setLifecycle(HubLifecycle lifecycle);

  // --- Observable fields

  // The switch; a change starts the hub, or tells the devices it goes
  // offline and stops it after the offline wait. Switching back on during
  // that wait cancels the stop: the hub keeps running and the devices are
  // told the computer's readiness again.
  [[nodiscard]] const Observable<bool>& online() const { return online_; }
  void setOnline(bool online);
  [[nodiscard]] const Observable<bool>& relayEnabled() const { return relayEnabled_; }
  [[nodiscard]] const Observable<bool>& relayConnected() const { return relayConnected_; }
  // The hub server task is running (from its preparation to its end).
  [[nodiscard]] const Observable<bool>& running() const { return running_; }
  // The hub accepts connections on its ports; false while it is stopped,
  // starting, or waiting to try a port again.
  [[nodiscard]] const Observable<bool>& listening() const { return listening_; }
  // Why the hub does not listen while its task waits to try again (a port
  // another program holds, one it may not use); none otherwise.
  [[nodiscard]] const Observable<std::optional<ListenProblem>>& listenProblem() const { return listenProblem_; }
  // The LAN addresses, best first, as last read.
  [[nodiscard]] const Observable<std::vector<std::string>>& addresses() const { return addresses_; }
  void updateAddresses(std::vector<std::string> addresses) { addresses_.assign(std::move(addresses)); }
  [[nodiscard]] const Observable<std::string>& macName() const { return macName_; }
  // The onboarding has been completed (the setting dovel.didOnboard).
  [[nodiscard]] const Observable<bool>& didOnboard() const { return didOnboard_; }

  // --- Plain state

  [[nodiscard]] const HubControllerConfig& config() const { return config_; }
  [[nodiscard]] const PlatformServices& platform() const { return platform_; }
  [[nodiscard]] AppSettings& settings() const { return settings_; }
  [[nodiscard]] ControllerRuntime& runtime() const { return runtime_; }
  [[nodiscard]] bool didStart() const { return didStart_; }
  // The ports the hub listens on while it serves; nothing otherwise.
  [[nodiscard]] const std::optional<HubPorts>& listeningPorts() const { return listeningPorts_; }
  [[nodiscard]] const HubParts& parts() const { return parts_; }

  // --- Start, online switching and stop

  // Every call runs `starting`. The first call also reads the addresses and
  // the computer's name, loads or makes the TLS identity and the two
  // secrets, builds the pairing service and the hub server, starts the hub
  // when the onboarding was completed, then runs `started`.
  void start();
  // Starts the server task unless there is no server yet or a task exists.
  // The task claims the built-ins, announces the hub, runs `preparing`,
  // starts the loops that are not running, runs `serving`, tells the
  // devices the readiness, then runs the hub, again after each failure
  // (after 1, 2, 4, 5, 5… s, each failure logged with its attempt number).
  void startServer();
  // Withdraws the announcement, ends the server task, runs `stopped`. The
  // loops keep running.
  void stop();
  // Tells the devices whether the computer is ready; nothing without a server.
  void broadcastMacReady(bool ready);
  // Records the onboarding as done, runs `onboarded`, then tells the
  // devices the computer is ready.
  void completeOnboarding();
  // Reads the paired devices, the connected devices and their open widgets,
  // and the catalogue, then hands them to each refresh step in turn.
  void refresh(Done done = {});

  // --- For the services

  // Runs `work` on the background thread and `apply` with its result on the
  // controller's thread, unless the controller is gone by then. The
  // services, which the application destroys with the controller, use it too.
  template <class Work, class Apply>
  void inBackground(Work work, Apply apply);
  // Expires with the controller: callbacks and timers hold it and do
  // nothing once it has.
  [[nodiscard]] const std::weak_ptr<int>& lifetime() const { return aliveWeak_; }
  // Runs `send` with a copy of the server off the controller's thread;
  // nothing without a server.
  void tellDevices(std::function<void(DovelHubServer&)> send);

 private:
  struct ServerTask;

  // `work` run on the controller's thread, unless the controller is gone.
  [[nodiscard]] ControllerRuntime::Work guarded(std::function<void()> work) const;
  void onlineDidChange(bool previous);
  void stopRelay();
  void buildServer();
  void runRefreshSteps(std::shared_ptr<RefreshSnapshot> snapshot, std::size_t next, Done done);

  // The server task's steps.
  void prepareServerTask(const std::shared_ptr<ServerTask>& task);
  void runServer(const std::shared_ptr<ServerTask>& task);
  void serverRunEnded(const std::shared_ptr<ServerTask>& task, std::optional<ServerError> error);
  void endServerTask(const std::shared_ptr<ServerTask>& task);
  void cancelServerTask();

  void startLoops();
  void repeatLoop(std::chrono::milliseconds period, std::function<void(Done)> pass);

  const HubControllerConfig config_;
  const PlatformServices platform_;
  AppSettings& settings_;       // not owned; outlives this
  ControllerRuntime& runtime_;  // not owned; outlives this
  // Closures posted to the controller's thread hold this weakly; the weak
  // copy is never assigned, so any thread may copy it.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  const std::weak_ptr<int> aliveWeak_ = alive_;
  HubLifecycle lifecycle_;
  std::vector<bool> loopsStarted_;  // by lifecycle_.loops' index

  // Kept for the life of the controller once made.
  HubParts parts_;
  HubRunner runner_;  // after alive_: its threads are joined before alive_ goes

  // Observable fields, initial values as the views first see them.
  Observable<bool> online_{true};
  Observable<bool> relayEnabled_;
  Observable<bool> relayConnected_{false};
  Observable<bool> running_{false};
  Observable<bool> listening_{false};
  Observable<std::optional<ListenProblem>> listenProblem_;
  Observable<std::vector<std::string>> addresses_;
  Observable<std::string> macName_{"Computer"};
  Observable<bool> didOnboard_;

  // Plain state.
  bool didStart_ = false;
  std::shared_ptr<ServerTask> serverTask_;
  std::optional<ControllerRuntime::TimerId> pendingStop_;  // the offline wait
  std::optional<HubPorts> listeningPorts_;
};

template <class Work, class Apply>
void HubController::inBackground(Work work, Apply apply) {
  auto applyHere = [alive = aliveWeak_, apply = std::move(apply)](auto result) mutable {
    if (alive.lock()) apply(std::move(result));
  };
  runtime_.background([&runtime = runtime_, work = std::move(work), applyHere = std::move(applyHere)]() mutable {
    auto result = work();
    runtime.post(
        [applyHere = std::move(applyHere), result = std::move(result)]() mutable { applyHere(std::move(result)); });
  });
}

}  // namespace dovel
