#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "DovelKit/Net/DovelClient.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"
#include "support/HubThread.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Pairing/SelfSignedCertificate.hpp"
#include "support/TemporaryFolder.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"

namespace dovel::test {

inline const std::string kWriteToken = "the-write-token";

// A real hub over a temporary folder: the device listener over TLS with a
// fresh self-signed certificate, the administration listener on loopback,
// both on ports the system chooses, served on a thread of its own.
class LiveHub {
 public:
  explicit LiveHub(DovelHubServer::ValueCallback onAction = {}, DovelHubServer::ValueCallback onPulse = {})
      : credential(makeCredential()),
        store(std::make_shared<HubStore>(folder.path())),
        pairing(std::make_shared<PairingService>("Test Mac", kWriteToken, folder.path())),
        records(std::make_shared<WidgetDataStore>(folder.path() / "WidgetData")),
        server({store, pairing, records}, {.devicePort = 0,
                                           .adminPort = 0,
                                           .publicHost = "127.0.0.1",
                                           .tlsCredential = credential,
                                           .onAction = std::move(onAction),
                                           .onPulse = std::move(onPulse),
                                           .options = options()}) {
    thread_ = startOnThread(server, result, ports);
  }
  ~LiveHub() { stop(); }

  void stop() { stopThread(server, thread_); }

  bool running() const { return ports.devicePort != 0; }
  std::string deviceURL() const { return "https://127.0.0.1:" + std::to_string(ports.devicePort); }

  // The administration API as the command-line tool reaches it.
  DovelClient admin() const {
    return DovelClient("http://127.0.0.1:" + std::to_string(*ports.adminPort), std::nullopt, kWriteToken, nullptr);
  }
  // A device's client, pinned to this hub's certificate unless told otherwise.
  DovelClient device(std::optional<std::string> token, std::optional<std::string> pin = std::nullopt) const {
    return DovelClient(deviceURL(), pin ? *pin : credential.fingerprint, std::move(token), nullptr);
  }
  // The token the QR code would carry.
  std::string pairingToken() { return pairing->currentPairingToken(PairingService::systemNow()); }

  TemporaryFolder folder;
  DovelTLSCredential credential;
  std::shared_ptr<HubStore> store;
  std::shared_ptr<PairingService> pairing;
  std::shared_ptr<WidgetDataStore> records;
  DovelHubServer server;
  HubPorts ports;
  std::optional<ServerError> result;

  // Short, so that streams carry keep-alives within a test.
  static constexpr std::chrono::milliseconds dataStreamPing{100};

 private:
  static DovelTLSCredential makeCredential() {
    auto made = SelfSignedCertificate::generate("Test Mac", {"127.0.0.1"}, {}, 30, std::chrono::system_clock::now());
    if (!made) throw std::runtime_error(made.error().description);
    return std::move(*made);
  }

  static HubServerOptions options() {
    HubServerOptions options;
    options.server.stopOnSignals = false;
    options.server.threads = 2;
    options.server.timeouts.shutdownGrace = std::chrono::milliseconds(500);
    options.server.timeouts.linger = std::chrono::milliseconds(200);
    options.dataStreamPing = dataStreamPing;
    return options;
  }

  std::thread thread_;
};

// A JSON value from a literal the test knows to be valid.
inline JSONValue json(std::string_view text) { return JSONValue::fromData(text).value(); }

// Waits up to two seconds for an effect that travels through another thread.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace dovel::test
