// The administration listener: loopback only, every route behind the write
// token. Refusals come before any store operation, so a refused request
// changes nothing.
#include "DovelServer/Routes/AdminRoutes.hpp"

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Models/WidgetIdShape.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Channels/ControlBroadcaster.hpp"
#include "DovelServer/Http/DiskWorker.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Routes/StoreRoutes.hpp"

namespace dovel {

namespace {

// An icon that would show nothing (a value that reads as empty, such as
// "emoji" with a space) or that the store cannot keep (a png value that is
// not strict base64): refused (400) rather than answered as done.
std::optional<HttpResponse> iconRefusal(const std::optional<WidgetIcon>& icon) {
  if (!icon) return std::nullopt;
  if (readsAsEmpty(icon->value)) return HttpResponse::text(400, "icon.value shows nothing — give the icon a value.");
  if (icon->kind == WidgetIcon::Kind::png && !bytesFromBase64(icon->value)) {
    return HttpResponse::text(400, "icon.value is not base64: a png icon is its PNG file's bytes in base64.");
  }
  return std::nullopt;
}

// A publish refused for a name another widget holds: 409, with that widget
// in the body so that clients can tell it from the widget cap.
HttpResponse nameTakenAnswer(const TakenName& taken) {
  auto answer = jsonResponse(NameTakenAnswer{taken.id, taken.name});
  answer.statusCode = 409;
  return answer;
}

// 413 for a document or PNG icon over its limit.
bool isTooLarge(const std::string* html, const std::optional<WidgetIcon>& icon) {
  if (html && html->size() > maxHTMLBytes) return true;
  if (icon && icon->kind == WidgetIcon::Kind::png) {
    auto bytes = bytesFromBase64(icon->value);
    if (bytes && bytes->size() > maxIconPNGBytes) return true;
  }
  return false;
}

// Widgets published over this listener never claim to be built in.
std::optional<WidgetSource> publishedSource(std::optional<WidgetSource> source) {
  if (source == WidgetSource::builtin) return std::nullopt;
  return source;
}

}  // namespace

void addDataPushRoute(Router& router, const HubServices& services, HubListener listener) {
  const std::string routeTemplate = listener == HubListener::device
                                        ? std::string(DovelProtocol::Path::dataTemplate)
                                        : std::string(DovelProtocol::Path::Admin::pushData.routeTemplate());
  // An administration push names a widget of the catalogue: 404 for any
  // other id before the body is read. The device listener's takes any id
  // that is a kept text, and keeps it: a script handed its URL may feed
  // data before its widget is published.
  RouteGate gate = [tokenGate = writeTokenGate(services.pairing), widgets = services.store,
                    listener](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (auto refused = tokenGate(request)) return refused;
    auto id = request.pathParam("id");
    if (listener == HubListener::device) {
      if (auto fault = id ? keptTextFault(*id) : std::nullopt) return unkeptTextAnswer({"id", *fault});
      return std::nullopt;
    }
    if (!id || !widgets->contains(*id)) return HttpResponse::status(404);
    return std::nullopt;
  };
  router.post(routeTemplate, std::move(gate),
              [widgets = services.store, now = services.now, listener](const HttpRequest& request) {
                auto id = request.pathParam("id");
                if (!id) return missingPathAnswer("widget id");
                auto data = keptBody(request.body);
                if (!data) return data.error();
                // Answered once the data is on disk, without holding an I/O
                // thread meanwhile; pushes that arrive together share one write.
                auto answer = std::make_shared<DeferredResponse>();
                auto saved = [answer](StoreChange change) { answer->resolve(changeAnswer(change)); };
                // An administration push looks the widget up again as it saves:
                // it may have gone meanwhile.
                if (listener == HubListener::administration) {
                  widgets->setWidgetData(*id, std::move(*data), now(), std::move(saved));
                } else {
                  widgets->setData(*id, std::move(*data), now(), std::move(saved));
                }
                return HttpResponse::later(std::move(answer));
              });
}

void addAdminRoutes(Router& router, const HubServices& services) {
  namespace Admin = DovelProtocol::Path::Admin;
  auto widgets = services.store;
  auto gate = writeTokenGate(services.pairing);
  const auto& worker = services.diskWorker;  // each catalogue change waits for the disk

  router.post(Admin::publish, gate, onDiskWorker(worker, [widgets](const HttpRequest& request) {
                auto args = decodeBody<PublishWidgetArgs>(request.body);
                if (!args) return args.error();
                // A name that reads as empty would stand as a blank in every list.
                if (readsAsEmpty(args->name))
                  return HttpResponse::text(400, "name shows nothing — give the widget a name.");
                if (auto refused = iconRefusal(args->icon)) return std::move(*refused);
                if (readsAsWidgetId(args->name)) return idShapedNameAnswer();
                if (isTooLarge(&args->html, args->icon)) return HttpResponse::status(413);
                auto id = widgets->publishIfNameFree(
                    args->name, args->html,
                    {.refreshMs = args->refreshMs, .icon = args->icon, .source = publishedSource(args->source)});
                if (!id) {
                  if (const auto* taken = std::get_if<TakenName>(&id.error())) return nameTakenAnswer(*taken);
                  return failureAnswer(std::get<StoreFailure>(id.error()));
                }
                if (args->actions && !args->actions->empty()) {
                  std::vector<ActionDefinition> definitions;
                  for (const auto& spec : *args->actions) definitions.push_back(spec.definition());
                  // The widget stays saved without actions, which lets it run nothing.
                  if (auto change = widgets->setActions(*id, definitions); !change)
                    return failureAnswer(*change.failure());
                }
                return jsonResponse(PublishWidgetResult{*id});
              }));

  router.post(Admin::update, gate, onDiskWorker(worker, [widgets](const HttpRequest& request) {
                auto args = decodeBody<UpdateWidgetArgs>(request.body);
                if (!args) return args.error();
                if (auto refused = iconRefusal(args->icon)) return std::move(*refused);
                if (isTooLarge(&args->html, args->icon)) return HttpResponse::status(413);
                auto made = widgets->updateToNewVersion(
                    args->id, args->html, {.icon = args->icon, .note = args->note, .refreshMs = args->refreshMs});
                if (!made) return failureAnswer(made.error());
                // Other updates may come between: the caller learns which version is its own.
                return jsonResponse(UpdateWidgetResult{*made});
              }));

  router.post(Admin::setIcon, gate, onDiskWorker(worker, [widgets](const HttpRequest& request) {
                auto args = decodeBody<SetWidgetIconArgs>(request.body);
                if (!args) return args.error();
                if (auto refused = iconRefusal(args->icon)) return std::move(*refused);
                if (isTooLarge(nullptr, args->icon)) return HttpResponse::status(413);
                return changeAnswer(widgets->setIcon(args->id, args->icon));
              }));

  router.get(Admin::versions.routeTemplate(), gate, [widgets](const HttpRequest& request) {
    auto id = request.pathParam("id");
    if (!id) return missingPathAnswer("widget id");
    if (!widgets->contains(*id)) return HttpResponse::status(404);
    return jsonResponse(ListVersionsResult{widgets->versions(*id)});
  });

  router.post(Admin::revert, gate, onDiskWorker(worker, [widgets](const HttpRequest& request) {
                auto args = decodeBody<RevertWidgetArgs>(request.body);
                if (!args) return args.error();
                return changeAnswer(widgets->revert(args->id, args->version));
              }));

  router.post(Admin::setActive, gate, onDiskWorker(worker, [widgets](const HttpRequest& request) {
                auto args = decodeBody<WidgetIDArgs>(request.body);
                if (!args) return args.error();
                return changeAnswer(widgets->setActive(args->id));
              }));

  router.get(Admin::list, gate, [widgets](const HttpRequest&) { return jsonResponse(widgets->list(std::nullopt)); });

  router.post(Admin::delete_, gate, onDiskWorker(worker, [widgets](const HttpRequest& request) {
                auto args = decodeBody<WidgetIDArgs>(request.body);
                if (!args) return args.error();
                // The store deletes an unknown id quietly; a caller is told.
                if (!widgets->contains(args->id)) return HttpResponse::status(404);
                return changeAnswer(widgets->delete_(args->id));
              }));

  addDataPushRoute(router, services, HubListener::administration);

  router.get(Admin::dataEndpoint.routeTemplate(), gate,
             [widgets, host = services.publicHost, devicePort = services.devicePort](const HttpRequest& request) {
               auto id = request.pathParam("id");
               if (!id) return missingPathAnswer("widget id");
               if (!widgets->contains(*id)) return HttpResponse::status(404);
               auto token = bearerToken(request).value_or("");
               auto url = "https://" + host + ":" + std::to_string(devicePort()) + DovelProtocol::Path::data(*id);
               return jsonResponse(DataEndpoint{std::move(url), std::move(token)});
             });

  router.post(Admin::registerAction, gate, onDiskWorker(worker, [widgets](const HttpRequest& request) {
                auto args = decodeBody<RegisterActionArgs>(request.body);
                if (!args) return args.error();
                return changeAnswer(widgets->registerAction(args->widgetId, args->definition()));
              }));

  addStoreRoutes(router, services, HubListener::administration);

  router.get(
      Admin::pairStatus, gate,
      [devices = services.pairing, channels = services.controlBroadcaster, now = services.now](const HttpRequest&) {
        auto records = devices->allRecords(now());
        auto connected = channels->connectedDeviceIds();
        PairStatus status;
        status.paired = !records.empty();
        for (const auto& record : records) {
          if (connected.contains(record.deviceId)) status.connected = true;
        }
        if (!records.empty()) {
          status.deviceName = records.front().deviceName;
          status.deviceKind = records.front().deviceKind;
        }
        return jsonResponse(status);
      });
}

}  // namespace dovel
