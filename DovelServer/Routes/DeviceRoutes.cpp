// The device listener's routes for pairing, reading widgets and choosing
// what to show, plus its two long-lived ones: the data stream and /control.
#include "DovelServer/Routes/DeviceRoutes.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Channels/ControlChannel.hpp"
#include "DovelServer/Channels/DataStream.hpp"
#include "DovelServer/Http/DiskWorker.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {

namespace {

// Pairing needs no session. Every other route here needs one, except unpair, whose own gate takes
// any stored token. Routes whose answer depends on the asking device also fetch its record.
void addPairingAndWidgetRoutes(Router& router, const HubServices& services) {
  namespace Path = DovelProtocol::Path;
  auto widgets = services.store;
  auto devices = services.pairing;
  auto now = services.now;
  auto session = sessionGate(devices, now);

  // The one-time pairing token in the body is the only credential.
  router.post(Path::pair, openGate, [devices, now](const HttpRequest& request) {
    auto pairRequest = decodeBody<PairRequest>(request.body);
    if (!pairRequest) return pairRequest.error();
    // Failures map as follows: refused gives 401, diskFull gives the disk-full answer, and
    // notSaved leaves the switch for the generic not-saved failure below.
    auto paired = devices->pair(*pairRequest, now());
    if (paired) return jsonResponse(*paired);
    switch (paired.error()) {
      case PairingService::PairFailure::refused:
        return HttpResponse::status(401);
      case PairingService::PairFailure::diskFull:
        return diskFullAnswer();
      case PairingService::PairFailure::notSaved:
        break;
    }
    // Reached for notSaved and for any failure value the switch does not name.
    return failureAnswer(StoreFailure::notSaved);
  });
  router.get(Path::widgetTemplate, session, [widgets](const HttpRequest& request) {
    auto id = request.pathParam("id");
    // A missing id and an unknown widget both end in 404.
    auto html = id ? widgets->sharedHTML(*id) : nullptr;
    if (!html) return HttpResponse::status(404);
    return HttpResponse::sharedBytes("text/html; charset=utf-8", std::move(html));
  });
  router.get(Path::widgetIconTemplate, session, [widgets](const HttpRequest& request) {
    auto id = request.pathParam("id");
    // The icon bytes are copied into a string for the response; when iconPNG gives nothing, the
    // answer is 404.
    auto png = id ? widgets->iconPNG(*id) : std::nullopt;
    if (!png) return HttpResponse::status(404);
    return HttpResponse::bytes("image/png", std::string(png->begin(), png->end()));
  });
  router.get(Path::dataTemplate, session, [widgets](const HttpRequest& request) {
    auto id = request.pathParam("id");
    auto envelope = id ? widgets->data(*id) : std::nullopt;
    if (!envelope) return HttpResponse::status(404);
    return jsonResponse(*envelope);
  });
  router.get(Path::active, session, [widgets, devices](const HttpRequest& request) {
    auto device = callingDevice(request, *devices);
    if (!device) return HttpResponse::status(401);
    // The active record comes from the store for this device, and its tint index is then filled in
    // from pairing.
    auto active = widgets->active(device->deviceId);
    active.birdIndex = devices->effectiveBirdIndex(device->deviceId);
    return jsonResponse(active);
  });
  router.get(Path::widgets, session, [widgets, devices](const HttpRequest& request) {
    auto device = callingDevice(request, *devices);
    if (!device) return HttpResponse::status(401);
    // The list is asked for this device's id, whereas the administration listener asks with no
    // device.
    return jsonResponse(widgets->list(device->deviceId));
  });
  // Reads no body.
  router.add("POST", Path::setActiveTemplate, session,
             onDiskWorker(services.diskWorker,
                          [widgets, devices](const HttpRequest& request) {
                            auto device = callingDevice(request, *devices);
                            // A device gone since the gate gets 401 before any change is made.
                            if (!device) return HttpResponse::status(401);
                            auto id = request.pathParam("id");
                            if (!id) return missingPathAnswer("widget id");
                            return changeAnswer(widgets->setActive(*id, device->deviceId));
                          }),
             std::nullopt);
  // Looks the token up as stored: a device past its 30 days may still leave.
  router.add(
      "POST", Path::unpair,
      [devices](const HttpRequest& request) -> std::optional<HttpResponse> {
        // This gate skips the session check: any token with a stored record passes, and one
        // without a record gets 401 before the handler.
        if (!callingDevice(request, *devices)) return HttpResponse::status(401);
        return std::nullopt;
      },
      [devices](const HttpRequest& request) {
        auto device = callingDevice(request, *devices);
        if (!device) return HttpResponse::status(401);
        return savedAnswer(devices->revoke(device->deviceId));
      },
      std::nullopt);
  router.post(Path::rename, session, [devices](const HttpRequest& request) {
    auto device = callingDevice(request, *devices);
    if (!device) return HttpResponse::status(401);
    auto rename = decodeBody<RenameRequest>(request.body);
    if (!rename) return rename.error();
    // Trimmed first, so a name of only spaces or line breaks is refused as blank, and stored names
    // have no white space at either end.
    auto name = trimmedWhitespace(rename->deviceName);
    if (name.empty()) return HttpResponse::text(400, "deviceName is blank — give the device a name.");
    return savedAnswer(devices->rename(device->deviceId, name));
  });
  router.get(Path::relay, session, [relay = services.relayInfo](const HttpRequest&) {
    std::optional<RelayInfo> info;
    // With no relayInfo source set, the answer is a RelayInfo of false and no value.
    if (relay) info = relay();
    return jsonResponse(info.value_or(RelayInfo{false, std::nullopt}));
  });
}

// Session-checked, then answered with a text/event-stream response fed by a DataStream for the id,
// with the ping and DataStream::keepAliveChunk handed to the stream.
void addDataStreamRoute(Router& router, const HubServices& services) {
  router.get(DovelProtocol::Path::dataStreamTemplate, sessionGate(services.pairing, services.now),
             [widgets = services.store, streams = services.dataBroadcaster,
              ping = services.dataStreamPing](const HttpRequest& request) {
               auto id = request.pathParam("id");
               if (!id) return missingPathAnswer("widget id");
               // The id is not looked up: a stream may wait for a widget to come.
               auto source = std::make_shared<DataStream>(
                   streams, *id, [widgets](const std::string& widgetId) { return widgets->data(widgetId); });
               return HttpResponse::streamed(200,
                                             {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}},
                                             ResponseStream{std::move(source), ping, DataStream::keepAliveChunk});
             });
}

// Each upgraded connection gets its own ControlChannel. It receives the pairing service, a
// per-device ensureActive lookup, the broadcaster, the clock and the authentication timeout.
void addControlRoute(Router& router, const HubServices& services) {
  // No check at the upgrade: the channel's own challenge authenticates.
  router.webSocket(DovelProtocol::Path::control, openGate,
                   [devices = services.pairing, widgets = services.store, channels = services.controlBroadcaster,
                    now = services.now, authTimeout = services.controlAuthTimeout](const HttpRequest&) {
                     auto activeWidgetFor = [widgets](const std::string& deviceId) {
                       return widgets->ensureActive(deviceId);
                     };
                     return std::make_shared<ControlChannel>(devices, activeWidgetFor, channels, now, authTimeout);
                   });
}

}  // namespace

// Registration order: pairing and widget routes, then the data stream, then /control.
void addDeviceRoutes(Router& router, const HubServices& services) {
  addPairingAndWidgetRoutes(router, services);
  addDataStreamRoute(router, services);
  addControlRoute(router, services);
}

}  // namespace dovel
