#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DovelServer/Http/ServerOptions.hpp"
#include "DovelServer/Pairing/DovelTLSCredential.hpp"
#include "DovelServer/Routes/HubServices.hpp"

namespace dovel {

class HubStore;
class PairingService;
class WidgetDataStore;

// What the kernel and the clock do for one hub; tests shorten and replace them.
struct HubServerOptions {
  ServerOptions server;
  std::function<double()> now;                       // seconds since 1970; the wall clock when empty
  std::chrono::milliseconds dataStreamPing{15'000};  // keep-alive comment on each data stream
  // A /control channel that has not authenticated by then is closed.
  std::chrono::milliseconds controlAuthTimeout{10'000};
  // An unauthenticated action request from one address is logged once per
  // interval, with the count of those in between.
  std::chrono::milliseconds refusalLogInterval{60'000};
  // Connections one remote address may hold on the device listener at once;
  // more are closed as they come. A device holds a control channel, a data
  // stream per widget on screen and a few requests (some 30 at most), and
  // relayed devices all come from the loopback address, up to the relay
  // uplink's 64 streams: 128 leaves room for both, while one host can take
  // no more than an eighth of the usual limit of 1,024 open files.
  std::size_t maxConnectionsPerAddress = 128;
  // Connections the device listener holds from all addresses together; more
  // are closed as they come. Absent: deviceConnectionBudget of the
  // descriptor limit when the hub starts (25,000 at most), so that devices
  // can never take the descriptors the administration listener and the
  // store's files need, nor memory without end.
  std::optional<std::size_t> maxDeviceConnections;
  // Connections the administration listener holds at once; more are closed
  // as they come. Absent: adminConnectionBudget of the descriptor limit when
  // the hub starts (1,024 at most), beside the devices' budget, so that
  // local processes cannot take the descriptors the store needs either.
  std::optional<std::size_t> maxAdminConnections;
};

// The state services a hub serves. Their owner (the application or a test)
// keeps them across runs and may use them while the hub is offline.
struct HubStateServices {
  std::shared_ptr<HubStore> store;
  std::shared_ptr<PairingService> pairing;
  std::shared_ptr<WidgetDataStore> widgetDataStore;
};

// Where one hub listens and whom it calls back: everything but its services.
// Call sites name the fields they set: HubServerSettings{.devicePort = 8443, ...}.
struct HubServerSettings {
  int devicePort = 0;                               // 0: any free port
  std::optional<int> adminPort;                     // no administration listener when absent
  std::string publicHost;                           // the host devices reach, for data endpoint URLs
  std::optional<DovelTLSCredential> tlsCredential;  // plain HTTP when absent
  HubValueCallback onAction;
  HubValueCallback onPulse;
  RelayInfoProvider relayInfo;
  HubServerOptions options;
};

}  // namespace dovel
