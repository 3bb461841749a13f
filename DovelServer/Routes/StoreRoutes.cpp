// The record-collection routes, registered by both listeners with their own
// caller check.
#include "DovelServer/Routes/StoreRoutes.hpp"

#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Protocol/RecordNames.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Http/DiskWorker.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Records/WidgetDataStore.hpp"

namespace dovel {

namespace {

// 400 naming the name that the hub's name rule refuses, on every record
// route alike: no collection can have it, so a read or delete of it must
// not pass for one of an empty collection.
HttpResponse nameRefusal(std::string_view widgetId, std::string_view collection) {
  const bool collectionRefused = !isValidRecordName(collection);
  return HttpResponse::text(400, std::string(collectionRefused ? "The collection name \"" : "The widget id \"") +
                                     std::string(collectionRefused ? collection : widgetId) +
                                     "\" is not one records can be kept under — names take " +
                                     std::string(kRecordNameRule) + ".");
}

// What a record route's path names: a collection whose names obey the name
// rule, and for the routes of one record its id.
struct StoreTarget {
  RecordCollection collection;
  std::int64_t recordId = 0;
};

// The path's target, the record id of the strict integer form; else the
// 400 that says what is wrong with the path.
Expected<StoreTarget, HttpResponse> storeTarget(const HttpRequest& request, bool withRecord) {
  auto widgetId = request.pathParam("id");
  auto name = request.pathParam("collection");
  if (!widgetId || !name) return missingPathAnswer("widget id or collection");
  auto collection = RecordCollection::named(*widgetId, *name);
  if (!collection) return nameRefusal(*widgetId, *name);
  StoreTarget target{std::move(*collection)};
  if (withRecord) {
    auto text = request.pathParam("recordId");
    if (!text) return missingPathAnswer("record id");
    auto recordId = decimalInteger(*text);
    if (!recordId) {
      return HttpResponse::text(400, "\"" + *text + "\" is not a record id: record ids are whole numbers, such as 7.");
    }
    target.recordId = *recordId;
  }
  return target;
}

// Caller check first (401), then the widget (404), then the path's target
// (400); all before any body. An id that names no widget is 404 whatever
// its shape, so that a widget's name given for its id never reads as an
// empty collection.
RouteGate storeGate(std::function<bool(const HttpRequest&)> authorize, std::shared_ptr<HubStore> widgets,
                    bool withRecord) {
  return [authorize = std::move(authorize), widgets = std::move(widgets),
          withRecord](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (!authorize(request)) return HttpResponse::status(401);
    auto widgetId = request.pathParam("id");
    if (!widgetId || !widgets->contains(*widgetId)) return HttpResponse::status(404);
    if (auto target = storeTarget(request, withRecord); !target) return std::move(target.error());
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

// Runs `run` for a widget of the catalogue; 404 for any other, so that no
// caller can make databases for made-up ids. A widget deleted meanwhile may
// have had its database made again after the deletion dropped it: that one
// goes too.
template <class Run>
HttpResponse forCatalogueWidget(HubStore& widgets, WidgetDataStore& records, const std::string& widgetId, Run run) {
  if (!widgets.contains(widgetId)) return HttpResponse::status(404);
  auto answer = run();
  if (widgets.contains(widgetId)) return answer;
  records.drop(widgetId);
  return HttpResponse::status(404);
}

// The answer to a record change or read that did not happen.
HttpResponse refusal(RecordFailure failure, std::string_view done = "changed") {
  switch (failure) {
    case RecordFailure::badBody:
      return HttpResponse::text(422, "The body holds a number that JSON cannot carry (NaN or infinity).");
    case RecordFailure::notFound:
      return HttpResponse::status(404);
    case RecordFailure::noRoom:
      return diskFullAnswer();
    case RecordFailure::failed:
      break;
  }
  return HttpResponse::text(500, "The records could not be " + std::string(done) + "; the hub's log says why.");
}

HttpResponse recordAnswer(const RecordResult<StorePutResult>& result) {
  return result ? jsonResponse(*result) : refusal(result.error());
}

// How many records a delete removed; 0 when nothing matched.
HttpResponse recordAnswer(const RecordResult<std::int64_t>& deleted) {
  return deleted ? jsonResponse(StoreDeleteResult{*deleted}) : refusal(deleted.error());
}

}  // namespace

void addStoreRoutes(Router& router, const HubServices& services, HubListener listener) {
  namespace Path = DovelProtocol::Path;
  const bool device = listener == HubListener::device;
  const auto collectionTemplate = device ? Path::storeCollectionTemplate : Path::Admin::storeCollectionTemplate;
  const auto recordTemplate = device ? Path::storeRecordTemplate : Path::Admin::storeRecordTemplate;
  auto authorize = callerCheck(services, listener);
  auto widgets = services.store;
  auto records = services.widgetDataStore;
  auto clock = services.now;
  const auto& worker = services.recordsWorker;  // every record route may wait for a commit's sync

  // Insert.
  router.post(collectionTemplate, storeGate(authorize, widgets, false),
              onDiskWorker(worker, [widgets, records, clock](const HttpRequest& request) {
                auto target = storeTarget(request, false);
                if (!target) return target.error();
                const auto& collection = target->collection;
                return forCatalogueWidget(*widgets, *records, collection.widgetId(), [&] {
                  auto body = keptBody(request.body);
                  if (!body) return body.error();
                  return recordAnswer(records->put(collection, *body, clock()));
                });
              }));
  // Query.
  router.get(collectionTemplate, storeGate(authorize, widgets, false),
             onDiskWorker(worker, [widgets, records](const HttpRequest& request) {
               auto target = storeTarget(request, false);
               if (!target) return target.error();
               const auto& collection = target->collection;
               return forCatalogueWidget(*widgets, *records, collection.widgetId(), [&] {
                 auto answer = records->query(collection, parseStoreQuery(request));
                 if (!answer) return refusal(answer.error(), "read");
                 auto response = HttpResponse::json(std::move(answer->json));
                 // Headers, which readers that know nothing of them pass over.
                 if (answer->cut) response.headers.push_back({std::string(DovelProtocol::Header::recordsCut), "true"});
                 // Always said, so that a reader can tell "none left" from a hub that predates it.
                 response.headers.push_back(
                     {std::string(DovelProtocol::Header::recordsMore), answer->more ? "true" : "false"});
                 return response;
               });
             }));
  // Replace.
  router.put(recordTemplate, storeGate(authorize, widgets, true),
             onDiskWorker(worker, [widgets, records, clock](const HttpRequest& request) {
               auto target = storeTarget(request, true);
               if (!target) return target.error();
               return forCatalogueWidget(*widgets, *records, target->collection.widgetId(), [&] {
                 auto body = keptBody(request.body);
                 if (!body) return body.error();
                 return recordAnswer(records->update(target->collection, target->recordId, *body, clock()));
               });
             }));
  // Delete one.
  router.del(recordTemplate, storeGate(authorize, widgets, true),
             onDiskWorker(worker, [widgets, records](const HttpRequest& request) {
               auto target = storeTarget(request, true);
               if (!target) return target.error();
               return forCatalogueWidget(*widgets, *records, target->collection.widgetId(), [&] {
                 return recordAnswer(records->deleteRecord(target->collection, target->recordId));
               });
             }));
  // Clear.
  router.del(collectionTemplate, storeGate(std::move(authorize), widgets, false),
             onDiskWorker(worker, [widgets, records](const HttpRequest& request) {
               auto target = storeTarget(request, false);
               if (!target) return target.error();
               return forCatalogueWidget(*widgets, *records, target->collection.widgetId(),
                                         [&] { return recordAnswer(records->clear(target->collection)); });
             }));
}

}  // namespace dovel
