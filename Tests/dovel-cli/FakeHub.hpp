/*
 * Serves the hub's /admin endpoints from plain member vectors through a TinyHttpServer whose
 * handler calls handle for each request. handle checks the bearer token, then picks an answer by
 * method and target, passing every /admin/store/ path to store. Tests set the public fields
 * between commands to shape the answers (failing updates, version jumps, a taken name, a missing
 * More header) and afterwards read requests() and lastStoreQuery. Widget ids come from counter_
 * and record ids from recordCounter_; neither counter is ever reset.
 */
#pragma once

// An in-memory stand-in for the hub's administration listener, enough to
// drive every dovel command from outside: widgets, versions, data, records
// and pairing state, behind the write token.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Models/StoreRecord.hpp"
#include "support/TinyHttpServer.hpp"

namespace dovel::test {

class FakeHub {
 public:
  struct Widget {
    WidgetManifest manifest;
    std::string html;
    std::vector<WidgetVersion> versions;
    std::optional<JSONValue> data;
  };
  struct Collection {
    std::string widgetId;
    std::string name;
    std::vector<StoreRecord> records;
  };

  // server_ is declared last, so every field that handle reads is initialized before the server is
  // built; the lambda captures this, so handle sees whatever state the tests set later.
  explicit FakeHub(std::string token = "write-token-1")
      : token_(std::move(token)), server_([this](const TinyRequest& request) { return handle(request); }) {}

  [[nodiscard]] std::string baseURL() const { return server_.baseURL(); }
  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] std::vector<TinyRequest> requests() const { return server_.requests(); }

  // State is read and set between commands, while no request runs.
  std::vector<Widget> widgets;
  std::optional<std::string> activeWidgetId;
  std::vector<Collection> collections;
  PairStatus pairStatus;
  std::atomic<int> failUpdatesWith = 0;  // a status every update answers, when not 0
  std::atomic<int> updatesByOthers = 0;  // updates that land before each one of the tool's
  bool saysWhetherMoreMatch = true;      // false: as a hub from before the More header
  // The holder every publish is refused for, as when another client took
  // the name after the tool read the list.
  std::optional<NameTakenAnswer> publishTakenBy;

  std::string addWidget(const std::string& name, std::int64_t version = 1) {
    Widget widget;
    // The id ends in the counter's digits after eleven zeros, so the third widget added ends in
    // eleven zeros and a 3; ids are unique per hub.
    widget.manifest.id = "00000000-0000-4000-8000-" + std::string(11, '0') + std::to_string(++counter_);
    widget.manifest.name = name;
    widget.manifest.version = version;
    widgets.push_back(widget);
    return widget.manifest.id;
  }

  // The pointer points into widgets and becomes invalid after any push_back or erase on it.
  Widget* find(const std::string& id) {
    for (auto& widget : widgets) {
      if (widget.manifest.id == id) return &widget;
    }
    return nullptr;
  }

 private:
  // Every answer built here has status 200.
  static TinyResponse json(const std::string& body) { return {200, body}; }

  template <class T>
  static TinyResponse encoded(const T& value) {
    return json(*encodeJSON(value));
  }

  // Returns the existing collection for this widget and name, or appends an empty one, so reading
  // a collection that was never written creates it and yields no records.
  Collection& collection(const std::string& id, const std::string& name) {
    for (auto& item : collections) {
      if (item.widgetId == id && item.name == name) return item;
    }
    collections.push_back({id, name, {}});
    return collections.back();
  }

  TinyResponse handle(const TinyRequest& request) {
    // The token is checked before any routing, so a missing or wrong token gets 401 even on an
    // unknown path.
    if (request.header("Authorization") != "Bearer " + token_) return {401, R"({"error":"unauthorized"})"};
    const auto& target = request.target;
    const auto& method = request.method;

    if (method == "GET" && target == "/admin/list") {
      ListWidgetsResult result{{}, activeWidgetId};
      for (const auto& widget : widgets) result.widgets.push_back(widget.manifest);
      return encoded(result);
    }
    if (method == "POST" && target == "/admin/publish") {
      auto args = decodeJSON<PublishWidgetArgs>(request.body);
      if (!args) return {422, ""};
      // The limit of nine widgets is checked before publishTakenBy, so a full hub answers 409 with
      // an empty body even when a holder is set.
      if (widgets.size() >= 9) return {409, ""};
      if (publishTakenBy) return {409, *encodeJSON(*publishTakenBy)};
      // addWidget starts the manifest at version 1, matching the single version entry pushed
      // below; refreshMs falls back to 1500 when the arguments omit it.
      auto id = addWidget(args->name);
      auto* widget = find(id);
      widget->html = args->html;
      widget->manifest.refreshMs = args->refreshMs.value_or(1500);
      widget->manifest.icon = args->icon;
      widget->manifest.source = args->source;
      widget->versions.push_back({.version = 1, .updatedAt = 1700000000, .isCurrent = true});
      // Only the first publish onto a hub with no active widget makes the new one active.
      if (!activeWidgetId) activeWidgetId = id;
      return encoded(PublishWidgetResult{id});
    }
    if (method == "POST" && target == "/admin/update") {
      // This status comes back before the body is decoded, so a malformed body or an unknown id
      // gets it too.
      if (failUpdatesWith) return {failUpdatesWith, ""};
      auto args = decodeJSON<UpdateWidgetArgs>(request.body);
      if (!args) return {422, ""};
      auto* widget = find(args->id);
      if (!widget) return {404, ""};
      widget->html = args->html;
      // With version 3 and updatesByOthers at 2, the update stores and answers version 6.
      widget->manifest.version += updatesByOthers + 1;
      if (args->icon) widget->manifest.icon = args->icon;
      if (args->refreshMs) widget->manifest.refreshMs = *args->refreshMs;
      // Only the entry pushed next stays current.
      for (auto& version : widget->versions) version.isCurrent = false;
      widget->versions.push_back(
          {.version = widget->manifest.version, .updatedAt = 1700000000, .note = args->note, .isCurrent = true});
      return encoded(UpdateWidgetResult{widget->manifest.version});
    }
    // Both routes answer 404 for an unknown id. Deleting the active widget leaves no widget
    // active, and the widget's collections are kept.
    if (method == "POST" && (target == "/admin/set-active" || target == "/admin/delete")) {
      auto args = decodeJSON<WidgetIDArgs>(request.body);
      if (!args) return {422, ""};
      if (!find(args->id)) return {404, ""};
      if (target == "/admin/set-active") {
        activeWidgetId = args->id;
      } else {
        std::erase_if(widgets, [&](const Widget& widget) { return widget.manifest.id == args->id; });
        if (activeWidgetId == args->id) activeWidgetId.reset();
      }
      return json("{}");
    }
    if (method == "POST" && target == "/admin/set-icon") {
      auto args = decodeJSON<SetWidgetIconArgs>(request.body);
      if (!args) return {422, ""};
      auto* widget = find(args->id);
      if (!widget) return {404, ""};
      widget->manifest.icon = args->icon;
      return json("{}");
    }
    if (method == "POST" && target == "/admin/revert") {
      auto args = decodeJSON<RevertWidgetArgs>(request.body);
      if (!args) return {422, ""};
      auto* widget = find(args->id);
      if (!widget) return {404, ""};
      bool found = false;
      // Revert only moves the isCurrent flags; manifest.version and html keep their values.
      for (auto& version : widget->versions) found |= version.version == args->version;
      if (!found) return {404, ""};
      for (auto& version : widget->versions) version.isCurrent = version.version == args->version;
      return json("{}");
    }
    if (method == "GET" && target == "/admin/pair-status") return encoded(pairStatus);
    if (target.starts_with("/admin/versions/") && method == "GET") {
      // 16 is the length of "/admin/versions/"; the rest of the target, any query included, is
      // taken as the id.
      auto* widget = find(target.substr(16));
      if (!widget) return {404, ""};
      return encoded(ListVersionsResult{widget->versions});
    }
    if (target.starts_with("/admin/data-endpoint/") && method == "GET") {
      auto id = target.substr(21);
      if (!find(id)) return {404, ""};
      // The endpoint is built from the id and answers with the same token the admin calls use.
      return encoded(DataEndpoint{"https://192.168.1.5:8443/api/data/" + id, token_});
    }
    if (target.starts_with("/admin/data/") && method == "POST") {
      auto* widget = find(target.substr(12));
      if (!widget) return {404, ""};
      // The body must parse as JSON, else 422; it replaces any earlier data whole.
      auto value = JSONValue::fromData(request.body);
      if (!value) return {422, ""};
      widget->data = *value;
      return json("{}");
    }
    if (target.starts_with("/admin/store/")) return store(request);
    return {404, ""};
  }

  TinyResponse store(const TinyRequest& request) {
    // 13 is the length of "/admin/store/"; the query keeps its leading '?'.
    auto rest = request.target.substr(13);
    std::string query;
    if (auto mark = rest.find('?'); mark != std::string::npos) {
      query = rest.substr(mark);
      rest = rest.substr(0, mark);
    }
    std::vector<std::string> parts;
    // Splits on '/', so "W/notes" gives two parts and "W/notes/7" gives three.
    for (std::size_t start = 0;;) {
      auto slash = rest.find('/', start);
      parts.push_back(rest.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // Two parts name a whole collection and three name one record; the widget must exist.
    if (parts.size() < 2 || parts.size() > 3 || !find(parts[0])) return {404, ""};
    auto& records = collection(parts[0], parts[1]).records;
    std::optional<std::int64_t> recordId;
    if (parts.size() == 3) recordId = std::stoll(parts[2]);

    // POST and PUT behave alike: with a record id the body replaces that record's, without one a
    // new record is appended.
    if (request.method == "POST" || request.method == "PUT") {
      auto body = JSONValue::fromData(request.body);
      if (!body) return {422, ""};
      if (recordId) {
        for (auto& record : records) {
          if (record.id == *recordId) {
            record.body = *body;
            return encoded(StorePutResult{record.id, 1700000001});
          }
        }
        return {404, ""};
      }
      // recordCounter_ is shared by all collections, so record ids never repeat across them.
      records.push_back({++recordCounter_, *body, 1700000000.5});
      return encoded(StorePutResult{records.back().id, records.back().ts});
    }
    if (request.method == "GET") {
      // The query does not filter the records; it is only kept so tests can check what the tool
      // sent.
      lastStoreQuery = query;
      // Every record, and so none left unread, as a hub says it.
      auto answer = encoded(StoreRecordsResult{records});
      // headers holds raw header lines, each ending in CRLF.
      if (saysWhetherMoreMatch) answer.headers = "X-Dovel-Records-More: false\r\n";
      return answer;
    }
    if (request.method == "DELETE") {
      auto before = records.size();
      if (recordId) {
        std::erase_if(records, [&](const StoreRecord& record) { return record.id == *recordId; });
      } else {
        records.clear();
      }
      // The count is the number removed, so deleting an unknown record id answers 0 rather than
      // 404.
      return encoded(StoreDeleteResult{static_cast<std::int64_t>(before - records.size())});
    }
    return {405, ""};
  }

 public:
  // Set only by a GET on a store path; empty when that target had no query.
  std::string lastStoreQuery;

 private:
  std::string token_;
  int counter_ = 0;
  std::int64_t recordCounter_ = 0;
  TinyHttpServer server_;
};

}  // namespace dovel::test
