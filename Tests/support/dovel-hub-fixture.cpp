// Runs a hub over one folder without the desktop application, for black-box
// tests and benchmarks:
//
//   dovel-hub-fixture --dir DIR [--device-port N] [--admin-port N] [--host HOST] [--threads N]
//                     [--control-auth-timeout-ms N] [--websocket-close-timeout-ms N]
//                     [--request-timeout-ms N] [--max-connections-per-address N] [--records-reserve-bytes N]
//                     [--memory-return-quiet-ms N] [--memory-return-spacing-ms N]
//                     [--relay URL --relay-secret SECRET]
//
// Makes or reuses DIR/write-token and DIR/certificate.json, prints
// {"devicePort":N,"adminPort":N,"writeToken":"…","certSHA256":"…"} once both
// listeners accept connections, answers each stdin line "pairing-token" with
// {"pairingToken":"…"} and each line "consent WIDGET-ID" (the user allowing
// the widget's actions) with {"consented":true|false}, and stops cleanly on
// SIGTERM or SIGINT. With --relay
// it also runs the relay uplink to that relay, adds "relayHubId" to the first
// line and prints {"relayConnected":true|false} whenever the link changes.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "DovelKit/Config/AtomicFile.hpp"
#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"
#include "DovelServer/Hub/DescriptorLimit.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Pairing/SelfSignedCertificate.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"
#include "DovelServer/Relay/RelayUplink.hpp"

namespace {

using namespace dovel;
namespace fs = std::filesystem;

// Parsed command-line options. Each optional reaches the hub only when it was given; otherwise the
// server keeps its own default.
struct Arguments {
  fs::path dir;
  int devicePort = 0;
  int adminPort = 0;
  std::string host = "127.0.0.1";
  std::optional<std::size_t> threads;  // the server's default when absent
  std::optional<int> controlAuthTimeoutMs;
  std::optional<int> webSocketCloseTimeoutMs;
  std::optional<int> requestTimeoutMs;
  std::optional<std::size_t> maxConnectionsPerAddress;
  std::optional<int> memoryReturnQuietMs;
  std::optional<int> memoryReturnSpacingMs;
  // Starts at the store's default, so leaving the flag out and passing that value behave the same.
  std::uintmax_t recordsReserveBytes = WidgetDataStore::defaultFreeSpaceReserve;
  std::string relay;
  std::string relaySecret;
};

// Every option takes exactly one value, so a flag given last without a value fails the whole
// parse.
std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    std::string value = argv[++i];
    // Any value that std::stoi or std::stoull cannot read throws and fails the parse. A value
    // outside a flag's allowed range makes its condition false and falls through to the final
    // else, so --threads 0 is rejected just as an unknown option would be.
    try {
      if (key == "--dir")
        arguments.dir = value;
      else if (key == "--device-port")
        arguments.devicePort = std::stoi(value);
      else if (key == "--admin-port")
        arguments.adminPort = std::stoi(value);
      else if (key == "--host")
        arguments.host = value;
      else if (key == "--threads" && std::stoi(value) > 0)
        arguments.threads = static_cast<std::size_t>(std::stoi(value));
      else if (key == "--control-auth-timeout-ms" && std::stoi(value) >= 0)
        arguments.controlAuthTimeoutMs = std::stoi(value);
      else if (key == "--websocket-close-timeout-ms" && std::stoi(value) >= 0)
        arguments.webSocketCloseTimeoutMs = std::stoi(value);
      else if (key == "--request-timeout-ms" && std::stoi(value) > 0)
        arguments.requestTimeoutMs = std::stoi(value);
      else if (key == "--max-connections-per-address" && std::stoi(value) > 0) {
        arguments.maxConnectionsPerAddress = static_cast<std::size_t>(std::stoi(value));
      } else if (key == "--memory-return-quiet-ms" && std::stoi(value) >= 0) {
        arguments.memoryReturnQuietMs = std::stoi(value);
      } else if (key == "--memory-return-spacing-ms" && std::stoi(value) >= 0) {
        arguments.memoryReturnSpacingMs = std::stoi(value);
      } else if (key == "--records-reserve-bytes" && !value.starts_with('-')) {
        // Text starting with a minus is refused before std::stoull, which would otherwise accept
        // "-1" and wrap it to a huge value.
        arguments.recordsReserveBytes = std::stoull(value);
      } else if (key == "--relay")
        arguments.relay = value;
      else if (key == "--relay-secret")
        arguments.relaySecret = value;
      else
        return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // The folder is required, and the relay URL and secret must come together or not at all.
  if (arguments.dir.empty() || arguments.relay.empty() != arguments.relaySecret.empty()) return std::nullopt;
  return arguments;
}

// Reads the file's trimmed text, or writes `make()` to it (0600) first.
std::optional<std::string> readOrCreate(const fs::path& file, const std::function<std::optional<std::string>()>& make) {
  // A failed read gives up without writing. Only a missing file, or one that is empty after
  // trimming, is replaced by what make() returns.
  auto read = readStoreFile(file);
  if (read.status == StoreFileStatus::failed) return std::nullopt;
  if (read.status == StoreFileStatus::found) {
    auto text = read.contents;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) return text;
  }
  auto made = make();
  // The write counts as failed when its result converts to true; that, or a failed make(), yields
  // nothing. The file is created with mode 0600.
  if (!made || writeFileAtomically(file, *made, {.mode = 0600})) return std::nullopt;
  return made;
}

std::optional<DovelTLSCredential> credential(const fs::path& dir) {
  auto text = readOrCreate(dir / "certificate.json", []() -> std::optional<std::string> {
    auto made = SelfSignedCertificate::generate("dovel-hub-fixture", {"127.0.0.1"}, {"localhost"}, 30,
                                                std::chrono::system_clock::now());
    if (!made) return std::nullopt;
    auto encoded = encodeJSON(*made);
    if (!encoded) return std::nullopt;
    return *encoded;
  });
  if (!text) return std::nullopt;
  auto decoded = decodeJSON<DovelTLSCredential>(*text);
  if (!decoded) return std::nullopt;
  return *decoded;
}

// printLine is called from the startup callback, from the stdin reader thread and from the relay's
// link callback; this lock keeps their lines from interleaving.
std::mutex outputMutex;

void printLine(const std::string& line) {
  std::lock_guard lock(outputMutex);
  // Flushing after every line lets a test reading the pipe see each line at once.
  std::cout << line << '\n' << std::flush;
}

// Quotes and escapes the text through JSONWriter, so tokens and fingerprints go into the
// hand-built JSON lines intact.
std::string jsonString(const std::string& text) {
  JSONWriter writer;
  writer.string(text);
  return writer.take();
}

// Printed with --help, and to standard error after a failed parse.
constexpr std::string_view usageLine =
    "usage: dovel-hub-fixture --dir DIR [--device-port N] [--admin-port N] [--host HOST] [--threads N]"
    " [--control-auth-timeout-ms N] [--websocket-close-timeout-ms N] [--request-timeout-ms N]"
    " [--max-connections-per-address N] [--records-reserve-bytes N]"
    " [--memory-return-quiet-ms N] [--memory-return-spacing-ms N]"
    " [--relay URL --relay-secret SECRET]\n";

// The option notes printed after usageLine for --help.
constexpr std::string_view helpText = R"(
Runs a Dovel hub over the folder DIR, without the desktop application.

  --dir DIR              the hub's folder; it keeps the write token (DIR/write-token),
                         the TLS identity, the widgets and their data there
  --device-port N        the device listener's HTTPS port (default 0: any free port)
  --admin-port N         the administration listener's port on 127.0.0.1 (default 0: any free port)
  --host HOST            the address devices are told to use (default 127.0.0.1)
  --threads N            the server's threads
  --control-auth-timeout-ms N
                         how long a /control channel may stay unauthenticated (default 10000)
  --websocket-close-timeout-ms N
                         how long a WebSocket waits for the peer's close after its own (default 15000)
  --request-timeout-ms N how long a connection may take for its TLS handshake, or for one
                         request's head and body (default 30000)
  --max-connections-per-address N
                         device connections one remote address may hold (default 128)
  --records-reserve-bytes N
                         the free space that record inserts and replacements leave on
                         the folder's disk (default 67108864, 64 MiB)
  --memory-return-quiet-ms N
                         how long no connection may have ended before the heap a burst
                         of them freed goes back to the system (default 3000)
  --memory-return-spacing-ms N
                         the least time between two such returns (default 60000)
  --relay URL            also run the relay uplink to URL, with --relay-secret SECRET

Once both listeners accept connections it prints one JSON line on standard output:
  {"devicePort":N,"adminPort":N,"writeToken":"...","certSHA256":"..."}
Give the write token to dovel-cli and dovel-mcp in DOVEL_TOKEN, and the
administration address (http://127.0.0.1:ADMINPORT) in DOVEL_URL.

Commands on standard input, one a line:
  pairing-token          prints {"pairingToken":"..."}, the token a device pairs with

It raises its soft limit on open descriptors to the hard limit, and holds
device connections from all addresses together below that limit, keeping
room for the administration listener and its files.

It stops on SIGTERM or SIGINT (Ctrl-C).
)";

}  // namespace

int main(int argc, char** argv) {
  // As the application does: the device listener's cap follows this limit.
  raiseDescriptorLimit();
  // --help or -h is looked for before parsing and anywhere among the arguments, so it works even
  // beside options that would not parse.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      std::cout << usageLine << helpText;
      return 0;
    }
  }
  auto arguments = parseArguments(argc, argv);
  if (!arguments) {
    std::cerr << usageLine << "run dovel-hub-fixture --help for what each option does\n";
    // Exit status 2 marks a usage error; status 1 marks a failure to start or to run.
    return 2;
  }
  std::error_code ignored;
  // A creation error is not checked here; the folder is then limited to its owner with mode 0700.
  fs::create_directories(arguments->dir, ignored);
  ::chmod(arguments->dir.c_str(), 0700);

  // The write token is made once and then reused, so a test can restart the fixture over the same
  // folder and keep the same token.
  auto writeToken = readOrCreate(arguments->dir / "write-token", [] { return DovelCrypto::makeToken(); });
  auto tls = credential(arguments->dir);
  if (!writeToken || !tls) {
    std::cerr << "dovel-hub-fixture: cannot read or create the write token or TLS identity in " << arguments->dir
              << "\n";
    return 1;
  }

  // Shared pointers, since the server, the relay callbacks and the detached stdin thread all hold
  // these objects.
  auto store = std::make_shared<HubStore>(arguments->dir);
  // The pairing service is built with the write token and keeps its state in the same folder.
  auto pairing = std::make_shared<PairingService>("dovel-hub-fixture", *writeToken, arguments->dir);
  // Widget records live under DIR/WidgetData and leave recordsReserveBytes free on the disk.
  auto records = std::make_shared<WidgetDataStore>(arguments->dir / "WidgetData", arguments->recordsReserveBytes);
  dropRecordsWithWidgets(*store, records);
  // Only the options that were given override the server's defaults.
  HubServerOptions options;
  if (arguments->threads) options.server.threads = *arguments->threads;
  if (arguments->controlAuthTimeoutMs)
    options.controlAuthTimeout = std::chrono::milliseconds(*arguments->controlAuthTimeoutMs);
  if (arguments->webSocketCloseTimeoutMs)
    options.server.timeouts.webSocketClose = std::chrono::milliseconds(*arguments->webSocketCloseTimeoutMs);
  if (arguments->requestTimeoutMs)
    options.server.timeouts.request = std::chrono::milliseconds(*arguments->requestTimeoutMs);
  if (arguments->maxConnectionsPerAddress) options.maxConnectionsPerAddress = *arguments->maxConnectionsPerAddress;
  if (arguments->memoryReturnQuietMs)
    options.server.memoryReturn.quiet = std::chrono::milliseconds(*arguments->memoryReturnQuietMs);
  if (arguments->memoryReturnSpacingMs)
    options.server.memoryReturn.spacing = std::chrono::milliseconds(*arguments->memoryReturnSpacingMs);
  DovelHubServer server({store, pairing, records}, {.devicePort = arguments->devicePort,
                                                    .adminPort = arguments->adminPort,
                                                    .publicHost = arguments->host,
                                                    .tlsCredential = tls,
                                                    .options = options});

  std::unique_ptr<RelayUplink> uplink;
  std::jthread uplinkLoop;
  // run returns only once the server has stopped or failed. Its callback runs with the bound
  // ports, which is where the relay starts and the first line is printed.
  auto result = server.run([&](const HubPorts& ports) {
    std::string relayMember;
    if (!arguments->relay.empty()) {
      // The relay looks up session tokens and marks devices as seen through the pairing service,
      // reports link changes as JSON lines, and can ask the server to return freed memory.
      auto made = RelayUplink::create(
          arguments->relay, arguments->relaySecret, ports.devicePort, tls->fingerprint,
          {.tokenFor =
               [pairing](std::string_view deviceId) {
                 return pairing->sessionTokenToCheck(deviceId, PairingService::systemNow());
               },
           .seen = [pairing](std::string_view deviceId) { pairing->markSeen(deviceId, PairingService::systemNow()); }},
          [](bool connected) { printLine(std::string("{\"relayConnected\":") + (connected ? "true" : "false") + "}"); },
          {}, {}, [&server] { server.returnFreedMemory(); });
      if (!made) {
        std::cerr << "dovel-hub-fixture: " << made.error() << "\n";
        // std::_Exit ends the process at once from inside run, without shutting the server down or
        // running destructors.
        std::_Exit(1);
      }
      uplink = std::move(*made);
      // connectLoop runs on a jthread and receives its stop token; the raw pointer stays valid
      // while uplink holds the object.
      uplinkLoop = std::jthread([link = uplink.get()](std::stop_token stop) { link->connectLoop(stop); });
      relayMember = ",\"relayHubId\":" + jsonString(RelayUplink::relayHubId(arguments->relaySecret));
    }
    // A missing administration port is printed as 0.
    printLine("{\"devicePort\":" + std::to_string(ports.devicePort) + ",\"adminPort\":" +
              std::to_string(ports.adminPort.value_or(0)) + ",\"writeToken\":" + jsonString(*writeToken) +
              ",\"certSHA256\":" + jsonString(tls->fingerprint) + relayMember + "}");
    // The reader holds its own shared pointers to pairing and store, so they stay alive for as
    // long as it runs; it is detached and never joined.
    std::thread([pairing, store] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line == "pairing-token") {
          // Each request prints the pairing token that is current at that moment.
          printLine("{\"pairingToken\":" + jsonString(pairing->currentPairingToken(PairingService::systemNow())) + "}");
        } else if (line.starts_with("consent ")) {
          // The person allows the actions the widget has now.
          const std::string widgetId = line.substr(8);
          // Approves exactly the actions the widget declares at this moment; done() on the result
          // decides the printed flag.
          const bool consented = store->approveConsent(widgetId, store->declaredActions(widgetId)).done();
          printLine(std::string("{\"consented\":") + (consented ? "true" : "false") + "}");
        }
      }
    }).detach();
  });
  // A result from run carries the error that stopped the server from starting or running.
  if (result) {
    std::cerr << "dovel-hub-fixture: " << result->message << "\n";
    return 1;
  }
  store->foldJournal();  // as the application's store does when it closes
  // _Exit flushes no streams, so standard output is flushed by hand first.
  std::fflush(stdout);
  std::_Exit(0);  // the stdin reader may still be blocked in a read
}
