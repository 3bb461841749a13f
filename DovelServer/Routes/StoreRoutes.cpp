// The record-collection routes, registered by both listeners with their own
// caller check.
#include "DovelServer/Routes/StoreRoutes.hpp"

#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelServer/Http/DiskWorker.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"

namespace dovel {

namespace {

struct StorePath {
  std::string widgetId;
  std::string collection;
  std::optional<std::int64_t> recordId;
};

// The path parameters, with a record id of the strict integer form when the
// route has one; nothing otherwise.
std::optional<StorePath> storePath(const HttpRequest& request, bool withRecord) {
  auto widgetId = request.pathParam("id");
  auto collection = request.pathParam("collection");
  if (!widgetId || !collection) return std::nullopt;
  StorePath path{std::move(*widgetId), std::move(*collection), std::nullopt};
  if (withRecord) {
    auto text = request.pathParam("recordId");
    if (!text) return std::nullopt;
    path.recordId = decimalInteger(*text);
    if (!path.recordId) return std::nullopt;
  }
  return path;
}

// Caller check first (401), then the path (400); both before any body.
RouteGate storeGate(std::function<bool(const HttpRequest&)> authorize, bool withRecord) {
  return [authorize = std::move(authorize), withRecord](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (!authorize(request)) return HttpResponse::status(401);
    if (!storePath(request, withRecord)) return HttpResponse::status(400);
    return std::nullopt;
  };
}

// A device session or the write token on the device listener; the write
// token only on the administration listener.
std::function<bool(const HttpRequest&)> callerCheck(const HubServices& services, HubListener listener) {
  if (listener == HubListener::administration) {
    return [pairing = services.pairing](const HttpRequest& request) { return isWriteTokenRequest(request, *pairing); };
  }
  return [pairing = services.pairing, now = services.now](const HttpRequest& request) {
    return authorizeDeviceStore(request, *pairing, now());
  };
}

}  // namespace

void addStoreRoutes(Router& router, const HubServices& services, HubListener listener) {
  namespace Path = DovelProtocol::Path;
  const bool device = listener == HubListener::device;
  const auto collectionTemplate = device ? Path::storeCollectionTemplate : Path::Admin::storeCollectionTemplate;
  const auto recordTemplate = device ? Path::storeRecordTemplate : Path::Admin::storeRecordTemplate;
  auto authorize = callerCheck(services, listener);
  auto records = services.widgetDataStore;
  auto clock = services.now;
  const auto& worker = services.recordsWorker;  // every record route may wait for a commit's sync

  // Insert.
  router.post(collectionTemplate, storeGate(authorize, false),
              onDiskWorker(worker, [records, clock](const HttpRequest& request) {
                auto path = storePath(request, false);
                auto body = JSONValue::fromData(request.body);
                if (!body) return HttpResponse::status(422);
                auto result = records->put(path->widgetId, path->collection, *body, clock());
                if (!result) return HttpResponse::status(400);
                return jsonResponse(*result);
              }));
  // Query.
  router.get(collectionTemplate, storeGate(authorize, false),
             onDiskWorker(worker, [records](const HttpRequest& request) {
               auto path = storePath(request, false);
               auto answer = records->queryEncoded(path->widgetId, path->collection, parseStoreQuery(request));
               if (!answer) throw std::runtime_error("answer cannot be encoded as JSON");
               return HttpResponse::json(std::move(*answer));
             }));
  // Replace.
  router.put(recordTemplate, storeGate(authorize, true),
             onDiskWorker(worker, [records, clock](const HttpRequest& request) {
               auto path = storePath(request, true);
               auto body = JSONValue::fromData(request.body);
               if (!body) return HttpResponse::status(422);
               auto result = records->update(path->widgetId, path->collection, *path->recordId, *body, clock());
               if (!result) return HttpResponse::status(404);
               return jsonResponse(*result);
             }));
  // Delete one.
  router.del(recordTemplate, storeGate(authorize, true), onDiskWorker(worker, [records](const HttpRequest& request) {
               auto path = storePath(request, true);
               return jsonResponse(
                   StoreDeleteResult{records->deleteRecord(path->widgetId, path->collection, *path->recordId)});
             }));
  // Clear.
  router.del(collectionTemplate, storeGate(std::move(authorize), false),
             onDiskWorker(worker, [records](const HttpRequest& request) {
               auto path = storePath(request, false);
               return jsonResponse(StoreDeleteResult{records->clear(path->widgetId, path->collection)});
             }));
}

}  // namespace dovel
