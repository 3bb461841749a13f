// Requests through the hub's routers and handlers in process: a real
// DovelHubServer over a temporary folder, both listeners' route tables, and
// the kernel's steps around them (target parsing, routing, gate, body limit,
// handler, a failing handler as 500), with no socket.
//
// The input is up to eight requests separated by a line "---". Each is
//   <c><METHOD> <target>\n<Name>: <value>\n...\n\n<body>
// where the byte c picks the listener (low bit set: administration, else
// device) and the credential sent as "Authorization: Bearer …" (bits 1-2:
// none, the write token, a paired device's session, a wrong token).
//
// Properties: every answer has a status with a standard reason phrase;
// an error answer's body is empty or one line of UTF-8 text saying why, but
// for a publish refused for a taken name, whose JSON names the widget
// holding it; JSON answers are JSON; a
// request without a valid credential changes no stored file; no action ever
// runs (no route can grant consent), so no answer that comes later is an
// action's.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/EscapedControls.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Channels/ControlChannel.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"
#include "FuzzCheck.hpp"

using namespace dovel;
using fuzz::check;

namespace {

constexpr double kNow = 1'750'000'000;
const std::string kWriteToken = "fuzz-write-token";

enum class Credential { none, writeToken, session, wrongToken };

// One hub for the whole run; its state carries over from input to input,
// as a long-running hub's does.
struct Hub {
  std::filesystem::path folder;
  std::shared_ptr<HubStore> store;
  std::shared_ptr<PairingService> pairing;
  std::shared_ptr<WidgetDataStore> records;
  std::unique_ptr<DovelHubServer> server;
  Router device;
  Router admin;
  std::string sessionToken;

  Hub() {
    // tmpfs: the stores sync every write, which on a disk would slow the run to a crawl.
    char pattern[] = "/dev/shm/dovel-hub-fuzz-XXXXXX";
    folder = mkdtemp(pattern);
    auto clock = [] { return kNow; };
    store = std::make_shared<HubStore>(folder);
    pairing = std::make_shared<PairingService>("Fuzz Mac", kWriteToken, folder, clock);
    records = std::make_shared<WidgetDataStore>(folder / "WidgetData");
    HubServerOptions options;
    options.now = clock;
    server = std::make_unique<DovelHubServer>(
        HubStateServices{store, pairing, records},
        HubServerSettings{.devicePort = 0, .adminPort = 0, .publicHost = "192.0.2.7", .options = options});
    device = server->buildApplication().router;
    admin = server->buildAdminApplication(0).router;
    auto paired =
        pairing->pair(PairRequest{pairing->currentPairingToken(kNow), "fuzz-device", "Fuzz Pad", "ipad"}, kNow);
    sessionToken = paired->sessionToken;
    store->publish("Clock", "<p>clock</p>");
    // The corpus's record requests name this widget: records need a widget of the catalogue.
    (void)store->publishWithID("w1", "<p>records</p>");
  }
  ~Hub() { std::filesystem::remove_all(folder); }
};

Hub& hub() {
  static Hub instance;
  return instance;
}

// Every stored file under the folder, by name, size and modification time
// (tmpfs keeps nanoseconds). SQLite's shared-memory index is left out:
// readers write their marks into it.
std::size_t storedState(const std::filesystem::path& folder) {
  std::size_t hash = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().string().ends_with("-shm")) continue;
    auto stamp = entry.last_write_time().time_since_epoch().count();
    hash = hash * 31 + std::hash<std::string>{}(entry.path().string() + '\0' + std::to_string(entry.file_size()) +
                                                '\0' + std::to_string(stamp));
  }
  return hash;
}

// Drains a stream or channel a little and ends it, as a connection would.
void drain(OutgoingSource& source) {
  for (int i = 0; i < 4 && source.tryNext(); ++i) {
  }
  source.end();
}

// The pattern `route` was registered with.
std::string patternOf(const Route& route) {
  std::string pattern;
  for (const auto& segment : route.segments) pattern += "/" + segment;
  return pattern;
}

// What the kernel does between the head and the answer, minus the socket.
// `matched` is the route that answered, if any.
HttpResponse dispatch(const Router& router, HttpRequest request, bool wantsUpgrade, const Route*& matched) {
  auto target = parseTarget(request.target);
  if (!target) return HttpResponse::status(400);
  request.path = std::move(target->path);
  request.queryItems = std::move(target->queryItems);
  auto match = router.match(request.method, request.path);
  if (!match) return HttpResponse::status(404);
  const Route& route = *match->route;
  matched = &route;
  request.pathParams = match->pathParams;
  try {
    if (route.gate) {
      if (auto refused = route.gate(request)) return std::move(*refused);
    }
    // A route that reads no body never sees one.
    if (!route.bodyLimit) request.body.clear();
    if (route.bodyLimit && request.body.size() > *route.bodyLimit) return HttpResponse::status(413);
    if (route.upgrade && wantsUpgrade) {
      auto channel = route.upgrade(request);
      if (!channel) return HttpResponse::status(500);
      channel->received(request.body, false);
      drain(*channel);
      return HttpResponse::status(101);
    }
    return route.handler(request);
  } catch (...) {
    return HttpResponse::status(500);
  }
}

struct FuzzRequest {
  bool admin = false;
  Credential credential = Credential::none;
  HttpRequest request;
  bool wantsUpgrade = false;
};

FuzzRequest parseRequest(std::string_view text) {
  FuzzRequest parsed;
  if (text.empty()) return parsed;
  const auto selector = static_cast<unsigned char>(text.front());
  parsed.admin = selector & 1;
  parsed.credential = static_cast<Credential>(selector >> 1 & 3);
  text.remove_prefix(1);
  auto line = [&text] {
    auto end = text.find('\n');
    auto found = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return found;
  };
  auto requestLine = line();
  auto space = requestLine.find(' ');
  parsed.request.method = std::string(requestLine.substr(0, space));
  parsed.request.target = space == std::string_view::npos ? "" : std::string(requestLine.substr(space + 1));
  auto& headers = parsed.request.headers;
  switch (parsed.credential) {
    case Credential::none:
      break;
    case Credential::writeToken:
      headers.push_back({"Authorization", "Bearer " + kWriteToken});
      break;
    case Credential::session:
      headers.push_back({"Authorization", "Bearer " + hub().sessionToken});
      break;
    case Credential::wrongToken:
      headers.push_back({"Authorization", "Bearer " + kWriteToken + "x"});
      break;
  }
  while (!text.empty()) {
    auto header = line();
    if (header.empty()) break;
    auto colon = header.find(':');
    auto value = colon == std::string_view::npos ? std::string_view() : header.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    headers.push_back({std::string(header.substr(0, colon)), std::string(value)});
    if (equalsIgnoringCase(header.substr(0, colon), "Upgrade")) parsed.wantsUpgrade = true;
  }
  parsed.request.body = std::string(text);
  return parsed;
}

// An empty body, or one line of plain UTF-8 text with nothing unseen in it.
bool isOneLineOfText(const HttpResponse& response) {
  const auto body = response.bodyBytes();
  if (body.empty()) return true;
  const auto line = body.substr(0, body.size() - 1);
  return response.header("Content-Type") == "text/plain; charset=utf-8" && body.back() == '\n' &&
         dovel::isValidUTF8(line) && dovel::escapedControls(line) == line;
}

void serve(const FuzzRequest& fuzzRequest) {
  auto& state = hub();
  const bool credentialed = fuzzRequest.credential == Credential::writeToken ||
                            (fuzzRequest.credential == Credential::session && !fuzzRequest.admin);
  const auto before = credentialed ? 0 : storedState(state.folder);
  const Route* route = nullptr;
  auto response =
      dispatch(fuzzRequest.admin ? state.admin : state.device, fuzzRequest.request, fuzzRequest.wantsUpgrade, route);

  if (response.deferred) {
    // Data pushes and catalogue changes are answered once on disk; an
    // action's answer would come later too.
    check(!route || patternOf(*route) != DovelProtocol::Path::actionTemplate, "no action runs without consent");
    std::promise<void> ready;
    response.deferred->notifyWhenReady([&ready] { ready.set_value(); });
    ready.get_future().wait();
    response = *response.deferred->take();
  }
  check(response.statusCode >= 100 && response.statusCode <= 599 && reasonPhrase(response.statusCode) != "Unknown",
        "every answer has a standard status");
  if (response.statusCode >= 400) {
    const bool namesHolder = response.statusCode == 409 && response.header("Content-Type") == "application/json";
    check((namesHolder || isOneLineOfText(response)) && !response.stream,
          "error answers are empty or one line of text");
  }
  if (response.header("Content-Type") == "application/json") {
    check(bool(JSONValue::fromData(response.body)), "JSON answers are JSON");
  }
  if (response.stream) drain(*response.stream->source);
  if (!credentialed) check(storedState(state.folder) == before, "a request without a credential changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::text(data, size);
  constexpr std::string_view separator = "\n---\n";
  for (int i = 0; i < 8 && !input.empty(); ++i) {
    auto end = input.find(separator);
    serve(parseRequest(input.substr(0, end)));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + separator.size());
  }
  return 0;
}
