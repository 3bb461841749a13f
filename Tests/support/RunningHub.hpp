#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "DovelServer/Hub/DovelHubServer.hpp"
#include "support/HubThread.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestHttpClient.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"

namespace dovel::test {

inline const std::string kWriteToken = "the-write-token";
inline const std::string kPublicHost = "192.0.2.7";
// Short, so that tests see keep-alives without waiting for the real 15 s.
inline constexpr std::chrono::milliseconds kDataStreamPing{150};

// A hub over a temporary folder, on ports chosen by the system, served on
// its own thread for the life of the object.
class RunningHub {
 public:
  explicit RunningHub(bool withAdmin = true, std::optional<DovelTLSCredential> tls = std::nullopt,
                      DovelHubServer::ValueCallback onAction = {}, DovelHubServer::ValueCallback onPulse = {})
      : store(std::make_shared<HubStore>(folder.path())),
        pairing(std::make_shared<PairingService>("Test Mac", kWriteToken, folder.path())),
        records(std::make_shared<WidgetDataStore>(folder.path() / "WidgetData")),
        tls(tls.has_value()),
        server({store, pairing, records}, {.devicePort = 0,
                                           .adminPort = withAdmin ? std::optional<int>(0) : std::nullopt,
                                           .publicHost = kPublicHost,
                                           .tlsCredential = std::move(tls),
                                           .onAction = std::move(onAction),
                                           .onPulse = std::move(onPulse),
                                           .options = options()}) {
    start();
  }
  ~RunningHub() { stop(); }

  void start() {
    thread_ = startOnThread(server, result, ports);
  }

  void stop() { stopThread(server, thread_); }

  // One request to the administration listener, with the write token.
  std::optional<TestResponse> admin(std::string_view method, std::string_view target,
                                    std::optional<std::string> body = {},
                                    std::optional<std::string> token = kWriteToken) const {
    std::vector<HttpHeader> headers;
    if (token) headers.push_back({"Authorization", "Bearer " + *token});
    return fetch(*ports.adminPort, method, target, headers, std::move(body));
  }

  std::optional<TestResponse> device(std::string_view method, std::string_view target,
                                     std::optional<std::string> body, std::string_view token) const {
    return fetch(ports.devicePort, method, target, {{"Authorization", "Bearer " + std::string(token)}},
                 std::move(body), tls);
  }

  // Pairs a device and returns its session token.
  std::string pairDevice(const std::string& deviceId, const std::string& name) {
    const double now = PairingService::systemNow();
    auto response = pairing->pair(PairRequest{pairing->currentPairingToken(now), deviceId, name, "ipad"}, now);
    return response->sessionToken;
  }

  TemporaryFolder folder;
  std::shared_ptr<HubStore> store;
  std::shared_ptr<PairingService> pairing;
  std::shared_ptr<WidgetDataStore> records;
  bool tls;
  DovelHubServer server;
  HubPorts ports;
  std::optional<ServerError> result;

 private:
  static HubServerOptions options() {
    HubServerOptions options;
    options.server.stopOnSignals = false;
    options.server.threads = 2;
    options.server.timeouts.shutdownGrace = std::chrono::milliseconds(500);
    options.server.timeouts.linger = std::chrono::milliseconds(200);
    options.dataStreamPing = kDataStreamPing;
    return options;
  }

  std::thread thread_;
};

// Waits for `condition` up to two seconds; for effects that travel through
// the event pump's thread.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 1000; ++i) {  // up to 10 s: CI machines can be busy
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace dovel::test
