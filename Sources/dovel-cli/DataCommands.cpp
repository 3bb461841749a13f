// data, endpoint and db: feeding a widget and its record collections.
#include "DovelKit/Models/ReadOn.hpp"
#include "DovelKit/Net/EmptyCollection.hpp"
#include "DovelKit/Protocol/RecordNames.hpp"
#include "DovelKit/Text/CountText.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "dovel-cli/Commands.hpp"
#include "dovel-cli/InputReaders.hpp"
#include "dovel-cli/ShellWord.hpp"
#include "dovel-cli/WidgetResolver.hpp"

namespace dovel {

int runData(const Invocation& invocation) {
  auto widget = resolveWidget(invocation.positional(0), invocation.client);
  if (!widget) return die(widget.error().description);
  // Standard input is read only once the widget is known.
  auto value = readJSONArg(invocation.positional(1));
  if (!value) return die(value.error().description);
  auto pushed = invocation.client.pushDataAdmin(widget->id, *value);
  if (!pushed) return die(friendly(pushed.error(), CallSubject::data).description);
  note("pushed data to " + shellWord(widget->name));
  return 0;
}

int runEndpoint(const Invocation& invocation) {
  auto widget = resolveWidget(invocation.positional(0), invocation.client);
  if (!widget) return die(widget.error().description);
  auto endpoint = invocation.client.dataEndpoint(widget->id);
  if (!endpoint) return die(friendly(endpoint.error()).description);
  printResult(endpoint->url);
  note("token: " + endpoint->token);
  note(
      "this is the hub's shared write token, not scoped to this widget: it also reads any widget's records over "
      "the device port — treat it as a secret");
  return 0;
}

// The db sub-commands take their arguments after the sub-command word.

namespace {

// A name the hub cannot hold is refused before anything is sent: the hub
// would take an empty one as a path with no collection and answer as if the
// widget were missing, and answer a read or delete of any other as of an
// empty collection.
std::optional<std::string> collectionRefusal(const std::string& collection) {
  if (collection.empty()) {
    return "the collection name is empty — name a collection, as in `dovel db get Clock temps`";
  }
  if (isValidRecordName(collection)) return std::nullopt;
  return shellWord(collection) + " is not a collection name the hub can hold — it takes " +
         std::string(kRecordNameRule) + ", as in `dovel db get Clock temps`";
}

// `dovel db get` with the widget and collection as the user gave them, and the options of `query`.
std::string dbGetLine(const Invocation& invocation, const StoreQuery& query) {
  std::vector<ShownOption> options;
  if (query.order) options.push_back({"--order", *query.order});
  if (query.since) options.push_back({"--since", decimalText(*query.since)});
  if (query.limit) options.push_back({"--limit", std::to_string(*query.limit)});
  return "`" + suggestedCommand("db get", {invocation.positional(1), invocation.positional(2)}, options) + "`";
}

// Where a record goes, each name a word of its own that a double-click takes whole.
std::string recordPlace(const WidgetManifest& widget, const std::string& collection) {
  return "collection " + shellWord(collection) + " of " + shellWord(widget.name);
}

// Where no read gets past a ts: the command that reads the records after it.
std::string laterRecords(const Invocation& invocation, const ReadOn& on) {
  if (!on.next.since) return "";
  return "; read those stamped later with " + dbGetLine(invocation, on.next);
}

// How to read the records that an answer left out, as readOn decides.
std::string readOnAdvice(const Invocation& invocation, const ReadOn& on) {
  const auto ts = decimalText(on.lastTs);
  const bool one = on.lastTsCount == 1;
  switch (on.step) {
    case ReadOn::Step::done:
      break;
    case ReadOn::Step::next:
      return "read on with " + dbGetLine(invocation, on.next) + ", which begins again with " +
             (one ? "the last record here (stamped " + ts + "): skip it"
                  : "the last " + std::to_string(on.lastTsCount) + " records here (stamped " + ts + "): skip them");
    case ReadOn::Step::fromStart:
      return "a newest-first read cannot go on from here: read oldest first with " + dbGetLine(invocation, on.next) +
             " and go on as it then says";
    case ReadOn::Step::stuckAtBound:
      return "no read reaches the records stamped " + ts + " past " + (one ? "this one" : "these") +
             ": every read from --since " + ts + " is cut at the hub's size bound after " +
             (one ? "this record" : "these " + countText(static_cast<std::size_t>(on.lastTsCount), "record")) +
             laterRecords(invocation, on);
    case ReadOn::Step::stuckAtLimit:
      return "no read reaches the records stamped " + ts + " past these: these " +
             countText(static_cast<std::size_t>(on.lastTsCount), "record") + ", all stamped " + ts +
             ", fill the largest answer (--limit " + std::to_string(StoreQuery::maxLimit) +
             "), and every read from --since " + ts + " begins with them" + laterRecords(invocation, on);
  }
  return "";
}

// Says that records that match remain unread, why, and how to read them.
std::string unreadNote(const Invocation& invocation, const StoreQuery& query, const StoreRecordsAnswer& answer) {
  const auto held = countText(answer.result.records.size(), "record");
  const auto advice = readOnAdvice(invocation, readOn(query, answer));
  const std::string more = answer.moreTold ? ", and more match — " : ", and more may match — ";
  if (answer.cut) return "the hub cut this answer short at its size bound: it holds " + held + more + advice;
  const auto asked = query.limit ? "" : " (" + std::to_string(StoreQuery::defaultLimit) + " unless --limit)";
  return "this answer holds " + held + ", as many as asked for" + asked + more + advice;
}

// Says that the collection holds no records, so that a mistyped name never
// passes unseen for an empty collection.
void noteNoRecords(const WidgetManifest& widget, const std::string& collection, std::string_view done) {
  note(recordPlace(widget, collection) + " holds no records: " + std::string(done) + " (" +
       std::string(kEmptyCollectionWhy) + ")");
}

}  // namespace

int runDbPut(const Invocation& invocation) {
  if (auto refused = collectionRefusal(invocation.positional(2))) return die(*refused);
  auto widget = resolveWidget(invocation.positional(1), invocation.client);
  if (!widget) return die(widget.error().description);
  const auto& collection = invocation.positional(2);
  auto body = readJSONArg(invocation.positional(3));
  if (!body) return die(body.error().description);
  auto recordId = invocation.integer("record");
  auto stored = invocation.client.storePutAdmin(
      {.id = widget->id, .collection = collection, .body = *body, .recordId = recordId});
  if (!stored) {
    // The widget was just found: a 404 for a given record means the record is missing.
    const auto* error = std::get_if<DovelClientError>(&stored.error());
    if (recordId && error && *error == DovelClientError::http(404)) {
      return die("not found (404) — leave --record out to add a new record: there is no record " +
                 std::to_string(*recordId) + " in " + recordPlace(*widget, collection));
    }
    return die(friendly(stored.error(), CallSubject::data).description);
  }
  note("stored record " + std::to_string(stored->id) + " in " + recordPlace(*widget, collection));
  return 0;
}

int runDbGet(const Invocation& invocation) {
  if (auto refused = collectionRefusal(invocation.positional(2))) return die(*refused);
  auto widget = resolveWidget(invocation.positional(1), invocation.client);
  if (!widget) return die(widget.error().description);
  std::optional<double> since;
  if (auto text = invocation.option("since")) since = decimalNumber(*text);
  StoreQueryArgs args{.id = widget->id,
                      .collection = invocation.positional(2),
                      .limit = invocation.integer("limit"),
                      .since = since,
                      .order = invocation.option("order")};
  auto answer = invocation.client.storeQueryAdmin(args);
  if (!answer) return die(friendly(answer.error()).description);
  auto holdsNone = holdsNoRecords(invocation.client, args, *answer);
  if (!holdsNone) return die(friendly(holdsNone.error()).description);
  auto json = encodeJSON(answer->result);
  if (!json) return die(json.error().description);
  printResult(*json, EscapeForm::json);
  if (*holdsNone) {
    // An empty collection is a result: a loop that backs up each collection
    // goes on past it. The note tells it from a mistyped name.
    noteNoRecords(*widget, args.collection, "nothing was read");
    return 0;
  }
  if (!answer->more && !answer->cut) return 0;
  note(unreadNote(invocation, args.query(), *answer));
  return kUnreadRecordsStatus;
}

int runDbDelete(const Invocation& invocation) {
  if (auto refused = collectionRefusal(invocation.positional(2))) return die(*refused);
  auto widget = resolveWidget(invocation.positional(1), invocation.client);
  if (!widget) return die(widget.error().description);
  const auto& collection = invocation.positional(2);
  auto recordId = invocation.integer("record");
  auto deleted = invocation.client.storeDeleteAdmin({.id = widget->id, .collection = collection, .recordId = recordId});
  if (!deleted) return die(friendly(deleted.error()).description);
  const std::string place = recordPlace(*widget, collection);
  // The hub answers a record id it does not hold as a delete of nothing: a
  // mistyped id must not read as done.
  if (recordId && deleted->deleted == 0) {
    return die("no record " + std::to_string(*recordId) + " in " + place + " — nothing was deleted; `dovel db get` " +
               "lists its records' ids");
  }
  if (recordId) {
    note("deleted record " + std::to_string(*recordId) + " from " + place);
  } else if (deleted->deleted == 0) {
    noteNoRecords(*widget, collection, "nothing was deleted");
  } else {
    note("deleted " + countText(static_cast<std::size_t>(deleted->deleted), "record") + " from " + place);
  }
  return 0;
}

}  // namespace dovel
