#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "DovelKit/Net/DovelClient.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Pairing/SelfSignedCertificate.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"
#include "support/HubThread.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestHttpClient.hpp"

namespace dovel::test {

inline const std::string kWriteToken = "the-write-token";
inline const std::string kPublicHost = "192.0.2.7";
// Short, so that tests see keep-alives without waiting for the real 15 s.
inline constexpr std::chrono::milliseconds kDataStreamPing{150};

// The free space the hub's record store keeps in reserve.
struct RecordsReserve {
  std::uintmax_t bytes = WidgetDataStore::defaultFreeSpaceReserve;
};

// A real hub over a temporary folder, on ports chosen by the system, served
// on its own thread for the life of the object. The device listener speaks
// TLS when given a credential; the administration listener (loopback, plain)
// runs unless `withAdmin` is false.
class RunningHub {
 public:
  explicit RunningHub(bool withAdmin = true, std::optional<DovelTLSCredential> tls = std::nullopt,
                      HubValueCallback onAction = {}, HubValueCallback onPulse = {})
      : RunningHub(withAdmin, std::move(tls), std::move(onAction), std::move(onPulse), {}, 2, {}) {}

  // A hub whose store syncs its journal through `syncJournal`, served by
  // `threads` event loops.
  RunningHub(std::optional<DovelTLSCredential> tls, StoreJournal::Sync syncJournal, std::size_t threads)
      : RunningHub(true, std::move(tls), {}, {}, std::move(syncJournal), threads, {}) {}

  // A hub whose record store keeps `reserve` free.
  explicit RunningHub(RecordsReserve reserve) : RunningHub(true, std::nullopt, {}, {}, {}, 2, reserve) {}

  ~RunningHub() { stop(); }

  void start() { thread_ = startOnThread(server, result, ports); }

  void stop() { stopThread(server, thread_); }

  // One request to the administration listener, with the write token.
  std::optional<TestResponse> admin(std::string_view method, std::string_view target,
                                    std::optional<std::string> body = {},
                                    std::optional<std::string> token = kWriteToken) const {
    std::vector<HttpHeader> headers;
    if (token) headers.push_back({"Authorization", "Bearer " + *token});
    return fetch(*ports.adminPort, method, target, headers, std::move(body));
  }

  std::optional<TestResponse> device(std::string_view method, std::string_view target, std::optional<std::string> body,
                                     std::string_view token) const {
    return fetch(ports.devicePort, method, target, {{"Authorization", "Bearer " + std::string(token)}}, std::move(body),
                 tls);
  }

  // Pairs a device and returns its session token.
  std::string pairDevice(const std::string& deviceId, const std::string& name) {
    const double now = PairingService::systemNow();
    auto response = pairing->pair(PairRequest{pairing->currentPairingToken(now), deviceId, name, "ipad"}, now);
    return response->sessionToken;
  }

  // The token the QR code would carry.
  std::string pairingToken() { return pairing->currentPairingToken(PairingService::systemNow()); }

  // True once the device listener is up.
  bool running() const { return ports.devicePort != 0; }
  std::string deviceURL() const {
    return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(ports.devicePort);
  }

  // The administration API as the command-line tool reaches it.
  DovelClient adminClient() const {
    return DovelClient("http://127.0.0.1:" + std::to_string(*ports.adminPort), std::nullopt, kWriteToken, nullptr);
  }
  // A device's own client, pinned to this hub's certificate unless told otherwise.
  DovelClient deviceClient(std::optional<std::string> token, std::optional<std::string> pin = std::nullopt) const {
    return DovelClient(deviceURL(), pin ? std::move(pin) : fingerprint, std::move(token), nullptr);
  }

  // A fresh self-signed credential for 127.0.0.1, for a hub that speaks TLS.
  static DovelTLSCredential selfSignedCredential() {
    auto made = SelfSignedCertificate::generate("Test Mac", {"127.0.0.1"}, {}, 30, std::chrono::system_clock::now());
    if (!made) throw std::runtime_error(made.error().description);
    return std::move(*made);
  }

  TemporaryFolder folder;
  std::shared_ptr<HubStore> store;
  std::shared_ptr<PairingService> pairing;
  std::shared_ptr<WidgetDataStore> records;
  bool tls;
  std::optional<std::string> fingerprint;  // of the device listener's certificate, with TLS
  DovelHubServer server;
  HubPorts ports;
  std::optional<ServerError> result;

 private:
  RunningHub(bool withAdmin, std::optional<DovelTLSCredential> tls, HubValueCallback onAction, HubValueCallback onPulse,
             StoreJournal::Sync syncJournal, std::size_t threads, RecordsReserve reserve)
      : store(std::make_shared<HubStore>(folder.path(), HubStoreEnvironment{.syncJournal = std::move(syncJournal)})),
        pairing(std::make_shared<PairingService>("Test Mac", kWriteToken, folder.path())),
        records(std::make_shared<WidgetDataStore>(folder.path() / "WidgetData", reserve.bytes)),
        tls(tls.has_value()),
        fingerprint(tls ? std::optional<std::string>(tls->fingerprint) : std::nullopt),
        server({store, pairing, records}, {.devicePort = 0,
                                           .adminPort = withAdmin ? std::optional<int>(0) : std::nullopt,
                                           .publicHost = kPublicHost,
                                           .tlsCredential = std::move(tls),
                                           .onAction = std::move(onAction),
                                           .onPulse = std::move(onPulse),
                                           .options = options(threads)}) {
    dropRecordsWithWidgets(*store, records);
    start();
  }

  static HubServerOptions options(std::size_t threads) {
    HubServerOptions options;
    options.server.stopOnSignals = false;
    options.server.threads = threads;
    options.server.timeouts.shutdownGrace = std::chrono::milliseconds(500);
    options.server.timeouts.linger = std::chrono::milliseconds(200);
    options.dataStreamPing = kDataStreamPing;
    return options;
  }

  std::thread thread_;
};

}  // namespace dovel::test
