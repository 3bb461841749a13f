// The device listener's routes that act: actions, pulses, the foreground
// report, and the widget management a device may do (delete, order, tint,
// versions, revert).
#include "DovelServer/Routes/DeviceActionRoutes.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/KeptTexts.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelKit/Theme/DovelPalette.hpp"
#include "DovelServer/Actions/ActionRunner.hpp"
#include "DovelServer/Base/HubLog.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Channels/ControlBroadcaster.hpp"
#include "DovelServer/Http/DiskWorker.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Routes/RouteSupport.hpp"

namespace dovel {

namespace {

// Any JSON value; an empty or broken body is an empty object.
JSONValue valueOrEmptyObject(std::string_view body) {
  // When the body does not parse, callers still get an object, so pulse handlers and the
  // foreground reader never see a missing value.
  auto value = JSONValue::fromData(body);
  if (!value) return JSONValue(JSONValue::Object{});
  return std::move(*value);
}

// An action stored with a NUL in what it runs is refused as the state it is
// in, not reported as a fault of the hub: only registering it again mends it.
HttpResponse neverRunsAnswer() {
  return HttpResponse::text(409,
                            "This action never runs: what it runs holds a NUL character (\\u0000), which no program, "
                            "path or command can hold — ask the widget's maker to register it again.");
}

// 422 saying what arguments the action takes, for arguments it refused.
HttpResponse badArgsAnswer(const ActionDefinition& action) {
  // The refusal takes one of three shapes. With no argKeys it only says that args must be an
  // object. With an empty list it says that no keys are allowed. Otherwise it names the allowed
  // keys.
  if (!action.argKeys) return HttpResponse::text(422, "args must be a JSON object.");
  if (action.argKeys->empty()) {
    return HttpResponse::text(422, "args must be an empty JSON object: this action takes no arguments.");
  }
  std::string keys;
  // Builds a quoted, comma-separated list. For keys a and b it yields "a", "b": the first key gets
  // no leading comma because keys is still empty.
  for (const auto& key : *action.argKeys) keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
  return HttpResponse::text(422, "args must be a JSON object with no keys but " + keys + ".");
}

// Registers a gate that checks everything but the body. It then registers a handler that checks
// the action and consent again, takes the args and hands the run to the runner. The handler
// answers only when the runner calls back.
void addActionRoute(Router& router, const HubServices& services) {
  auto widgets = services.store;
  auto devices = services.pairing;
  auto channels = services.controlBroadcaster;
  auto runner = services.actionRunner;
  auto now = services.now;
  // One log serves every request to this route. note returns the lines to write now, each with a
  // count of refusals folded into it, so repeated refusals do not each write a line.
  auto refusals = std::make_shared<RefusalLog>(services.refusalLogInterval);

  // Every check that needs no body runs here, before the body is read, in
  // this order: caller, path, screen, action, consent.
  auto gate = [widgets, devices, channels, now, refusals](const HttpRequest& request) -> std::optional<HttpResponse> {
    auto token = bearerToken(request);
    std::optional<PairingRecord> device;
    // The clock is read once, so the session check and the refusal log use the same moment.
    const double at = now();
    // The record is fetched only for a valid session, so an expired or unknown token leaves device
    // empty and ends in 401.
    if (token && devices->isValidSession(*token, at)) device = devices->record(*token);
    if (!device) {
      // Anyone may send these as fast as the connection carries them.
      const std::string address = request.remoteAddress.empty() ? "an unknown address" : request.remoteAddress;
      for (const auto& line : refusals->note(address, at)) {
        const std::string times = " (" + std::to_string(line.count) + " times since the last such line)";
        // A line without an address folds refusals from several addresses. A count of 1 adds no
        // suffix, while a count of 5 adds " (5 times since the last such line)".
        hubLog().error("action: unauthorized (bad/absent session token) from " +
                       (line.address ? *line.address : std::string("more addresses than the log names")) +
                       (line.count > 1 ? times : ""));
      }
      return HttpResponse::status(401);
    }
    auto widgetId = request.pathParam("widgetId");
    auto actionId = request.pathParam("actionId");
    if (!widgetId || !actionId) return missingPathAnswer("widget or action id");
    // Only the action id is checked as a kept text here; the widget id goes to the lookups as
    // given.
    if (auto fault = keptTextFault(*actionId)) return unkeptTextAnswer({"actionId", *fault});
    hubLog().info("action POST widget=" + *widgetId + " id=" + *actionId);
    // Refused only when the device has reported an open widget and it differs. A device showing
    // "a" that posts for "b" gets 409; a device with no entry may act on any widget.
    auto open = channels->currentOpenWidgets();
    if (auto shown = open.find(device->deviceId); shown != open.end() && shown->second != *widgetId) {
      hubLog().error("action: widget " + *widgetId + " not on screen for device");
      return HttpResponse::status(409);
    }
    // The lookup gives both the definition and the consent. A missing definition answers 404
    // before consent is looked at; a definition without consent answers 403.
    auto lookup = widgets->actionForRun(*widgetId, *actionId);
    if (!lookup.definition) {
      hubLog().error("action: no '" + *actionId + "' registered for " + *widgetId);
      return HttpResponse::status(404);
    }
    if (!lookup.consented) {
      hubLog().error("action: widget " + *widgetId + " not consented — refusing");
      return HttpResponse::status(403);
    }
    return std::nullopt;
  };

  router.post(DovelProtocol::Path::actionTemplate, gate,
              [widgets, runner, now, onAction = services.onAction](const HttpRequest& request) {
                // Dereferenced without checks because the gate has already refused requests that
                // lack either path parameter.
                auto widgetId = *request.pathParam("widgetId");
                auto actionId = *request.pathParam("actionId");
                // Looked up again, consent included: the table may have been
                // replaced (withdrawing consent) while the body came.
                auto lookup = widgets->actionForRun(widgetId, actionId);
                if (!lookup.definition) return HttpResponse::status(404);
                if (!lookup.consented) {
                  hubLog().error("action: widget " + widgetId + " not consented — refusing");
                  return HttpResponse::status(403);
                }
                // The completion lambda below captures this by value, so it keeps its own copy
                // after lookup goes out of scope.
                const auto& definition = lookup.definition;
                // An empty or broken body runs with an empty object: this
                // route never refuses its body.
                JSONValue args(JSONValue::Object{});
                // When decoding fails, args stays the empty object. Whether the args fit the
                // action is left to the runner, which reports badArgs.
                if (auto invocation = decodeJSON<ActionInvocation>(request.body)) args = std::move(invocation->args);
                // The run may take a while (an HTTP action); the connection
                // waits for it without holding an I/O thread.
                auto answer = std::make_shared<DeferredResponse>();
                // The run is stamped with the time the body was handled, not the time the gate
                // ran.
                runner->run(*definition, widgetId, args, now(),
                            [answer, onAction, actionId, args, definition](ActionRunner::Result result) {
                              hubLog().info("action ran → " + std::string(to_string(result)));
                              // Each result gives one answer: ran gives 202, rateLimited gives
                              // 429, badArgs gives 422 listing the keys, launchFailed gives 500
                              // and neverRuns gives 409.
                              switch (result) {
                                case ActionRunner::Result::ran:
                                  // onAction hears only of runs that happened, with the args as
                                  // parsed, and before the 202 goes out.
                                  if (onAction) onAction(actionId, args);
                                  return answer->resolve(HttpResponse::status(202));
                                case ActionRunner::Result::rateLimited:
                                  return answer->resolve(HttpResponse::status(429));
                                case ActionRunner::Result::badArgs:
                                  return answer->resolve(badArgsAnswer(*definition));
                                case ActionRunner::Result::launchFailed:
                                  return answer->resolve(HttpResponse::status(500));
                                case ActionRunner::Result::neverRuns:
                                  return answer->resolve(neverRunsAnswer());
                              }
                            });
                return HttpResponse::later(std::move(answer));
              });
}

// Every route here is behind the session gate. Catalogue changes (delete, order, revert) run on
// the disk worker; pulse, foreground, tint and version listing run in place.
void addWidgetManagementRoutes(Router& router, const HubServices& services) {
  namespace Path = DovelProtocol::Path;
  auto widgets = services.store;
  auto devices = services.pairing;
  auto channels = services.controlBroadcaster;
  auto session = sessionGate(devices, services.now);
  const auto& worker = services.diskWorker;  // each catalogue change waits for the disk

  // Answers 202 once the device id and body are handed to onPulse. With no onPulse set, the pulse
  // is still accepted and goes nowhere.
  router.post(Path::pulse, session, [devices, onPulse = services.onPulse](const HttpRequest& request) {
    // Looked up again after the gate: a device revoked in between gets 401.
    auto device = callingDevice(request, *devices);
    if (!device) return HttpResponse::status(401);
    if (onPulse) onPulse(device->deviceId, valueOrEmptyObject(request.body));
    return HttpResponse::status(202);
  });
  router.post(Path::foreground, session, [devices, channels](const HttpRequest& request) {
    auto device = callingDevice(request, *devices);
    if (!device) return HttpResponse::status(401);
    // widgetId stays empty unless the body is an object whose widgetId member is a string. So
    // {"widgetId":3} or an empty body passes no widget to setOpenWidget.
    std::optional<std::string> widgetId;
    auto value = valueOrEmptyObject(request.body);
    if (const auto* object = value.ifObject()) {
      if (auto member = object->find("widgetId"); member != object->end()) {
        if (const auto* text = member->second.ifString()) widgetId = *text;
      }
    }
    channels->setOpenWidget(std::move(widgetId), device->deviceId);
    return ok();
  });
  // Unlike the administration route, there is no contains check first: the answer is whatever
  // change delete_ reports for the id.
  router.add("POST", Path::deleteWidgetTemplate, session,
             onDiskWorker(worker,
                          [widgets](const HttpRequest& request) {
                            auto id = request.pathParam("id");
                            if (!id) return missingPathAnswer("widget id");
                            return changeAnswer(widgets->delete_(*id));
                          }),
             std::nullopt);
  router.post(Path::widgetsOrder, session, onDiskWorker(worker, [widgets](const HttpRequest& request) {
                // The body must decode as a JSON array of strings; any rule about the order itself
                // is left to setOrder.
                auto ids = decodeBody<std::vector<std::string>>(request.body);
                if (!ids) return ids.error();
                return changeAnswer(widgets->setOrder(*ids));
              }));
  router.post(Path::birdColor, session, [devices](const HttpRequest& request) {
    auto device = callingDevice(request, *devices);
    if (!device) return HttpResponse::status(401);
    auto tint = decodeBody<BirdColorRequest>(request.body);
    if (!tint) return tint.error();
    // The valid range comes from the palette size. Were there 8 tints, indexes 0 to 7 pass, while
    // 8 or -1 get 400 naming "0 to 7".
    const auto tints = static_cast<std::int64_t>(DovelPalette::birds.size());
    if (tint->index < 0 || tint->index >= tints) {
      return HttpResponse::text(400, "index " + std::to_string(tint->index) + " names no tint: tints are 0 to " +
                                         std::to_string(tints - 1) + ".");
    }
    return savedAnswer(devices->setBirdIndex(device->deviceId, tint->index));
  });
  router.get(Path::widgetVersionsTemplate, session, [widgets](const HttpRequest& request) {
    auto id = request.pathParam("id");
    if (!id) return missingPathAnswer("widget id");
    // There is no contains check here, so an unknown id gets whatever versions returns, not a 404.
    return jsonResponse(ListVersionsResult{widgets->versions(*id)});
  });
  router.add("POST", Path::revertWidgetTemplate, session,
             onDiskWorker(worker,
                          [widgets](const HttpRequest& request) {
                            auto id = request.pathParam("id");
                            auto versionText = request.pathParam("version");
                            if (!id || !versionText) return missingPathAnswer("widget id or version");
                            // The version arrives as path text. Text that does not parse, such as
                            // "three", gets 400 before the store is touched.
                            auto version = decimalInteger(*versionText);
                            if (!version) {
                              return HttpResponse::text(400, "\"" + *versionText +
                                                                 "\" is not a version: versions are whole numbers, "
                                                                 "such as 3.");
                            }
                            return changeAnswer(widgets->revert(*id, *version));
                          }),
             std::nullopt);
}

}  // namespace

// The action route is registered first, then the management routes.
void addDeviceActionRoutes(Router& router, const HubServices& services) {
  addActionRoute(router, services);
  addWidgetManagementRoutes(router, services);
}

}  // namespace dovel
