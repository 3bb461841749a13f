// The record-collection routes, registered by both listeners with their own
// caller check.
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelServer/Hub/DovelHubServer.hpp"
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

}  // namespace

void DovelHubServer::addStoreRoutes(Router& router, std::string_view collectionTemplate,
                                    std::string_view recordTemplate,
                                    std::function<bool(const HttpRequest&)> authorize) const {
  auto records = widgetDataStore;
  auto clock = this->clock();

  // Insert.
  router.post(collectionTemplate, storeGate(authorize, false), [records, clock](const HttpRequest& request) {
    auto path = storePath(request, false);
    auto body = JSONValue::fromData(request.body);
    if (!body) return HttpResponse::status(422);
    auto result = records->put(path->widgetId, path->collection, *body, clock());
    if (!result) return HttpResponse::status(400);
    return jsonResponse(*result);
  });
  // Query.
  router.get(collectionTemplate, storeGate(authorize, false), [records](const HttpRequest& request) {
    auto path = storePath(request, false);
    auto query = parseStoreQuery(request);
    auto answer = records->queryEncoded(path->widgetId, path->collection, query.limit, query.since, query.order);
    if (!answer) throw std::runtime_error("answer cannot be encoded as JSON");
    return HttpResponse::json(std::move(*answer));
  });
  // Replace.
  router.put(recordTemplate, storeGate(authorize, true), [records, clock](const HttpRequest& request) {
    auto path = storePath(request, true);
    auto body = JSONValue::fromData(request.body);
    if (!body) return HttpResponse::status(422);
    auto result = records->update(path->widgetId, path->collection, *path->recordId, *body, clock());
    if (!result) return HttpResponse::status(404);
    return jsonResponse(*result);
  });
  // Delete one.
  router.del(recordTemplate, storeGate(authorize, true), [records](const HttpRequest& request) {
    auto path = storePath(request, true);
    return jsonResponse(
        StoreDeleteResult{records->deleteRecord(path->widgetId, path->collection, *path->recordId)});
  });
  // Clear.
  router.del(collectionTemplate, storeGate(std::move(authorize), false), [records](const HttpRequest& request) {
    auto path = storePath(request, false);
    return jsonResponse(StoreDeleteResult{records->clear(path->widgetId, path->collection)});
  });
}

}  // namespace dovel
