/*
 * Tests for ToolDispatch, run against a local TinyHttpServer that plays the hub. Each test builds
 * the server with a handler that returns canned answers, points a DovelClient at its base URL, and
 * wraps the client in a ToolDispatch. `handle` returns either the answer text or an error with a
 * description. `call` folds both into a result with `text` and `isError`, where error text begins
 * "Error: ". Many tests end by checking `hub.requests()`, the server's record of what reached it,
 * to prove that a refusal came before anything was sent.
 */
#include "dovel-mcp/ToolDispatch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <tuple>

#include <boost/json/parse.hpp>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Models/StoreRecord.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "dovel-mcp/ToolTable.hpp"
#include "support/TinyHttpServer.hpp"

namespace dovel {
namespace {

// The hub's answer times are seconds since 1970: whole ones must still
// read as plain decimals, never in exponent form.
TEST(ToolDispatch, StorePutTellsTheTimeAsAPlainDecimal) {
  // The first pair is a whole number of seconds, which the hub sends with no fraction; it must
  // show as "1700000000.0", while a fractional time is shown as sent.
  for (auto [ts, shown] : {std::pair{"1700000000", "1700000000.0"}, std::pair{"1700000000.25", "1700000000.25"}}) {
    // Each pass builds its own server, and the handler captures this pass's `ts` by value, so the
    // answer changes with the loop.
    test::TinyHttpServer hub([ts](const test::TinyRequest&) {
      // The answer is built as {"id":7,"ts":1700000000} on the first pass: a JSON number with no
      // fraction or exponent.
      return test::TinyResponse{200, std::string(R"({"id":7,"ts":)") + ts + "}"};
    });
    DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
    ToolDispatch dispatch(client);
    // The record id 7 in the expected text comes from the hub's answer, while "w/log" comes from
    // the call's own `id` and `collection`.
    auto text =
        dispatch.handle("store_put", boost::json::parse(R"({"id":"w","collection":"log","body":{}})").as_object());
    // On failure the error's description is printed, so a broken case says why it was refused.
    ASSERT_TRUE(text) << text.error().description;
    // First pass, traced: "Stored record 7 in w/log (ts 1700000000.0)."
    EXPECT_EQ(*text, std::string("Stored record 7 in w/log (ts ") + shown + ").");
  }
}

// Free JSON goes to the hub as the call wrote it, spaces between tokens
// dropped: numbers a double would change, members in their order.
TEST(ToolDispatch, FreeJSONIsSentAsTheCallWroteIt) {
  // The handler runs on the server's thread while the loop reads `sent`, so both sides take this
  // lock.
  std::mutex mutex;
  std::vector<std::string> sent;
  // Every request body is kept in arrival order, and `sent.back()` is the one from the current
  // pass.
  test::TinyHttpServer hub([&](const test::TinyRequest& request) {
    std::lock_guard lock(mutex);
    sent.push_back(request.body);
    return test::TinyResponse{200, R"({"id":1,"ts":2.0})"};
  });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // This is the compact form the body must contain. 1.10 keeps its trailing zero, and
  // 1234567890123456789 is past 2^53 and would round as a double. Both show whether the value was
  // copied as written or rebuilt from numbers.
  const std::string value = R"({"z":1.10,"big":1234567890123456789,"a":[1e-7]})";
  // store_put writes the same value with spaces around every token, while push_data splices
  // `value` in already compact.
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"store_put", R"({"id":"w","collection":"log","body": { "z" : 1.10, "big" : 1234567890123456789, )"
                         R"("a" : [ 1e-7 ] } })"},
           {"push_data", R"({"id":"w","data":)" + value + "}"},
       }) {
    // The third argument is the raw argument text. boost::json parses 1.10 into the double 1.1, so
    // the "1.10" the test looks for can only have come from this text.
    auto text = dispatch.handle(tool, boost::json::parse(arguments).as_object(), arguments);
    ASSERT_TRUE(text) << text.error().description;
    std::lock_guard lock(mutex);
    // Guards the `back()` below: if nothing was sent, the check fails here instead of reading an
    // empty vector.
    ASSERT_FALSE(sent.empty());
    // Finding the compact `value` proves that spaces between tokens were dropped while digits and
    // member order were kept.
    EXPECT_NE(sent.back().find(value), std::string::npos) << tool << ": " << sent.back();
  }
}

// A hub that does not say whether more match leaves it open.
TEST(ToolDispatch, AnAnswerAsLongAsAskedFromAHubThatDoesNotSayMayLeaveRecordsUnread) {
  // The answer carries records but no flag or header saying whether more match.
  test::TinyHttpServer hub([](const test::TinyRequest&) {
    return test::TinyResponse{200, R"({"records":[{"id":1,"body":1,"ts":2.0}]})"};
  });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // `limit` 1 with one record back means the answer is exactly as long as asked, so the dispatch
  // cannot tell whether more remain.
  auto text = dispatch.handle(
      "store_query", boost::json::parse(R"({"id":"w","collection":"log","limit":1,"order":"asc"})").as_object());
  ASSERT_TRUE(text) << text.error().description;
  // The answer is a JSON object that begins with "more":true and a note telling the agent that
  // more may match.
  EXPECT_TRUE(text->starts_with(
      R"({"more":true,"note":"This answer holds 1 record, as many as asked for, and more may match — do not take )"))
      << *text;
}

// An answer the hub cut short begins as the tool's description tells agents.
TEST(ToolDispatch, ACutAnswerBeginsAsTheDescriptionSays) {
  // `raw` gives the whole HTTP reply, so the cut and more headers can be set. Content-Length 40 is
  // exactly the length of the body that follows.
  test::TinyHttpServer hub([](const test::TinyRequest&) {
    return test::TinyResponse{.raw =
                                  "HTTP/1.1 200 OK\r\nContent-Length: 40\r\nX-Dovel-Records-Cut: true\r\n"
                                  "X-Dovel-Records-More: true\r\nConnection: close\r\n\r\n"
                                  R"({"records":[{"id":1,"body":1,"ts":2.0}]})"};
  });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // No `limit` here, so only the hub's cut header can mark the answer as short.
  auto text =
      dispatch.handle("store_query", boost::json::parse(R"({"id":"w","collection":"log","order":"asc"})").as_object());
  ASSERT_TRUE(text) << text.error().description;
  // "cut" comes before "more" at the start of the answer object.
  EXPECT_TRUE(text->starts_with(R"({"cut":true,"more":true,)")) << *text;
  // This ties the answer's shape to the wording in the tool table's description, so changing one
  // without the other fails here.
  EXPECT_NE(findTool("store_query")->description.find(R"(or with "cut": true when it ended early)"), std::string::npos);
}

// Every tool refuses a member its schema does not offer, by name, before
// it sends anything: a misspelt record id must not delete the collection.
TEST(ToolDispatch, EveryToolRefusesAMemberItDoesNotKnowBeforeAnyRequest) {
  // Every request would be answered 200, so only the empty request list at the end proves the
  // refusals came first.
  test::TinyHttpServer hub([](const test::TinyRequest&) { return test::TinyResponse{200, "{}"}; });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // Every tool in the table gets only "bogus". The description must name it even though each
  // tool's required members are missing as well.
  for (const auto& tool : tools()) {
    auto text = dispatch.handle(std::string(tool.name), boost::json::parse(R"({"bogus":1})").as_object());
    ASSERT_FALSE(text) << tool.name;
    EXPECT_NE(text.error().description.find("unknown argument \"bogus\""), std::string::npos)
        << text.error().description;
  }
  // Nested members too: a misspelt confirmation flag must not let an action run unconfirmed.
  struct Case {
    std::string tool;
    std::string arguments;
    std::string named;
  };
  // Each case offers a near miss of a real member: snake-case record_id, a member nested in an
  // action or capability, or a misspelt icon field.
  for (const auto& [tool, arguments, named] : std::vector<Case>{
           {"store_delete", R"({"id":"w","collection":"c","record_id":2})", R"("record_id")"},
           {"publish_widget", R"({"name":"n","html":"<p>","source":"cli"})", R"("source")"},
           {"publish_widget",
            R"({"name":"n","html":"<p>","actions":[{"actionId":"a","capability":{"type":"launch-app","app":"x"}},)"
            R"({"actionId":"b","capability":{"type":"raw-command","command":"x"},"requireConfirmation":true}]})",
            R"("requireConfirmation" in actions[1])"},
           {"register_action", R"({"widgetId":"w","actionId":"a","capability":{"type":"http-request","uri":"x"}})",
            R"("uri" in capability)"},
           {"set_widget_icon", R"({"id":"w","icon":{"kind":"emoji","value":"x","colour":1}})", R"("colour" in icon)"},
       }) {
    auto text = dispatch.handle(tool, boost::json::parse(arguments).as_object());
    ASSERT_FALSE(text) << arguments;
    EXPECT_NE(text.error().description.find(named), std::string::npos) << text.error().description;
  }
  // No case reached the hub.
  EXPECT_TRUE(hub.requests().empty());
}

// A null where the schema gives a type, a member of another capability type,
// or a value out of its range or list is refused by name before anything is
// sent: each would otherwise widen or change what the call does.
TEST(ToolDispatch, RefusesNullsOtherTypesMembersAndValuesOutOfRangeBeforeAnyRequest) {
  // The handler answers every request with success, so only the request count tells whether a case
  // was refused before sending.
  test::TinyHttpServer hub([](const test::TinyRequest&) { return test::TinyResponse{200, "{}"}; });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  struct Case {
    std::string tool;
    std::string arguments;
    std::string said;
  };
  // This is a launch-app capability with its closing brace left off; each case closes it, adding a
  // stray member where one is wanted.
  const std::string calc = R"("capability":{"type":"launch-app","app":"Calc")";
  // Cases in order: nulls where a type is given; a member that belongs to another capability type;
  // numbers out of range; values outside a list; HTML or names that read as empty; and collection
  // names the hub cannot hold.
  for (
      const auto& [tool, arguments, said] : std::vector<Case>{
          {"store_delete", R"({"id":"w","collection":"c","recordId":null})",
           R"("recordId" is null — it takes a whole number)"},
          {"store_put", R"({"id":"w","collection":"c","body":{},"recordId":null})", R"("recordId" is null)"},
          {"update_widget", R"({"id":"w","html":"x","icon":null})", R"("icon" is null — it takes an object)"},
          {"publish_widget",
           R"({"name":"n","html":"x","actions":[{"actionId":"a",)" + calc + R"(},"description":null}]})",
           R"("actions[0].description" is null)"},
          {"register_action", R"({"widgetId":"w","actionId":"a",)" + calc + R"(,"command":"rm -rf ~"}})",
           R"("command" in capability belongs to another type — type "launch-app" takes type, app)"},
          {"publish_widget",
           R"({"name":"n","html":"x","actions":[{"actionId":"a","capability":{"type":"http-request","url":"u","path":"/x"}}]})",
           R"("path" in actions[0].capability belongs to another type — type "http-request" takes type, method, url)"},
          {"register_action", R"({"widgetId":"w","actionId":"a","capability":{"type":"raw-command","command":null}})",
           R"("capability.command" is null)"},
          {"publish_widget", R"({"name":"n","html":"x","refreshMs":-5})",
           R"("refreshMs" is -5 — it takes a whole number of 0 or more)"},
          {"update_widget", R"({"id":"w","html":"x","refreshMs":-1})", R"("refreshMs" is -1)"},
          {"store_query", R"({"id":"w","collection":"c","limit":0})",
           R"("limit" is 0 — it takes a whole number of 1 or more)"},
          {"store_query", R"({"id":"w","collection":"c","limit":-1})", R"("limit" is -1)"},
          {"store_query", R"({"id":"w","collection":"c","limit":1001})",
           R"("limit" is 1001 — it takes a whole number of at most 1000)"},
          {"store_query", R"({"id":"w","collection":"c","order":"sideways"})",
           R"("order" is "sideways" — it takes "asc" or "desc")"},
          {"store_delete", R"({"id":"w","collection":"c","recordId":0})",
           R"("recordId" is 0 — it takes a whole number of 1 or more)"},
          {"set_widget_version", R"({"id":"w","version":0})", R"("version" is 0)"},
          {"set_widget_icon", R"({"id":"w","icon":{"kind":"svg","value":"x"}})",
           R"("icon.kind" is "svg" — it takes "sfSymbol", "emoji" or "png")"},
          {"update_widget", R"({"id":"w","html":""})", "the widget HTML is empty — a widget needs its HTML"},
          {"publish_widget", R"({"name":"n","html":" \n\t "})", "the widget HTML is empty"},
          {"publish_widget", R"({"name":" ","html":"x"})", "the widget's name is empty"},
          {"publish_widget", R"({"name":"\u3000\u00a0\u2800","html":"x"})", "the widget's name is empty"},
          {"publish_widget", R"({"name":"\u3164\u200b","html":"x"})", "the widget's name is empty"},
          {"publish_widget", R"({"name":"\u2028\ufff9\ud80d\udc30\u200c","html":"x"})", "the widget's name is empty"},
          {"store_delete", R"({"id":"w","collection":""})",
           R"("collection" is empty — name a collection, such as "temps")"},
          {"store_put", R"({"id":"w","collection":"temps --record 2","body":1})",
           R"("collection" is "temps --record 2", a name the hub cannot hold — it takes 1 to 64 letters, digits, "_" or "-")"},
          {"store_query", R"({"id":"w","collection":"a/b"})", R"(a name the hub cannot hold)"},
          {"store_delete", R"({"id":"w","collection":"temps --record 2"})", R"(a name the hub cannot hold)"},
      }) {
    // Each refusal must quote the member and, where the expected text has one, the range or list
    // of values it takes.
    auto text = dispatch.handle(tool, boost::json::parse(arguments).as_object());
    ASSERT_FALSE(text) << arguments;
    EXPECT_NE(text.error().description.find(said), std::string::npos) << text.error().description;
  }
  // None of the cases above sent anything.
  EXPECT_TRUE(hub.requests().empty());
  // What is within range, and free JSON's null, is sent.
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"publish_widget", R"({"name":"n","html":"x","refreshMs":0})"},
           {"store_query", R"({"id":"w","collection":"c","limit":1,"order":"desc"})"},
           {"store_query", R"({"id":"w","collection":"c","limit":1000})"},
           {"push_data", R"({"id":"w","data":null})"},
           {"register_action",
            R"({"widgetId":"w","actionId":"a","capability":{"type":"http-request","url":"u","method":"POST"}})"},
       }) {
    (void)dispatch.handle(tool, boost::json::parse(arguments).as_object());
  }
  // Five cases, five requests: each edge case reached the hub.
  EXPECT_EQ(hub.requests().size(), 5u);
}

// An icon the hub cannot keep, or that no display can draw, is refused
// before it is sent instead of being "set".
TEST(ToolDispatch, RefusesIconsThatAreNoIconBeforeSending) {
  // Every request would succeed, so a refused icon shows only as an unchanged request count.
  test::TinyHttpServer hub([](const test::TinyRequest&) { return test::TinyResponse{200, "{}"}; });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // Only the leading signature bytes are a PNG's; the expected outcomes below send this icon
  // anyway, so the check shown goes by the signature.
  const std::string png = "\x89PNG\r\n\x1a\nrest";
  struct Case {
    std::string icon;
    std::string said;  // empty: sent
  };
  // Cases: a value that is not base64, base64 of bytes with no PNG signature, values empty or
  // reading as empty, and two that must be sent.
  for (const auto& [icon, said] : std::vector<Case>{
           {R"({"kind":"png","value":"not base64 !!!"})", "the png icon's value is not base64"},
           {R"({"kind":"png","value":")" + base64EncodedString(bytesOf("hostname\n")) + "\"}", "is not a PNG image"},
           {R"({"kind":"png","value":""})", "the icon's value is empty"},
           {R"({"kind":"emoji","value":""})", "the icon's value is empty — kind \"emoji\" takes one emoji"},
           {R"({"kind":"sfSymbol","value":" "})", "the icon's value is empty"},
           {R"({"kind":"emoji","value":" "})", "the icon's value is empty"},
           {R"({"kind":"emoji","value":"\u200b"})", "the icon's value is empty"},
           {R"({"kind":"sfSymbol","value":"\u3000"})", "the icon's value is empty"},
           {R"({"kind":"emoji","value":"\u2029\ufe0f"})", "the icon's value is empty"},
           {R"({"kind":"png","value":")" + base64EncodedString(bytesOf(png)) + "\"}", ""},
           {R"({"kind":"emoji","value":"⏰"})", ""},
       }) {
    // The server is shared across cases, so each case measures against the count before it.
    auto before = hub.requests().size();
    auto text = dispatch.handle("set_widget_icon", boost::json::parse(R"({"id":"w","icon":)" + icon + "}").as_object());
    // An empty `said` marks a case that must be sent, and as exactly one request.
    if (said.empty()) {
      EXPECT_TRUE(text) << icon;
      EXPECT_EQ(hub.requests().size(), before + 1) << icon;
      continue;
    }
    ASSERT_FALSE(text) << icon;
    EXPECT_NE(text.error().description.find(said), std::string::npos) << text.error().description;
    // A refused icon sent nothing.
    EXPECT_EQ(hub.requests().size(), before) << icon;
    // The same icon passed through update_widget must be refused too; only the refusal is checked,
    // not the request count.
    auto update = dispatch.handle("update_widget",
                                  boost::json::parse(R"({"id":"w","html":"x","icon":)" + icon + "}").as_object());
    EXPECT_FALSE(update) << icon;
  }
}

// A widget the hub does not know is named, with the usual slip: a name
// where the id belongs.
TEST(ToolDispatch, SaysWhichWidgetIsUnknownAndThatNamesAreNotIds) {
  // Every request gets a 404 with an empty body.
  test::TinyHttpServer hub([](const test::TinyRequest&) { return test::TinyResponse{404, ""}; });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // Every tool that takes a widget id must turn the 404 into the same sentence, with the hint that
  // names are not ids.
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"delete_widget", R"({"id":"Clock"})"},
           {"push_data", R"({"id":"Clock","data":1})"},
           {"list_versions", R"({"id":"Clock"})"},
           {"get_data_endpoint", R"({"id":"Clock"})"},
           {"set_active_widget", R"({"id":"Clock"})"},
           {"update_widget", R"({"id":"Clock","html":"x"})"},
           {"register_action", R"({"widgetId":"Clock","actionId":"a","capability":{"type":"launch-app","app":"x"}})"},
           {"store_put", R"({"id":"Clock","collection":"temps","body":1})"},
           {"store_query", R"({"id":"Clock","collection":"temps"})"},
           {"store_delete", R"({"id":"Clock","collection":"temps"})"},
       }) {
    // The id "Clock" looks like a name, which is the slip the hint points at.
    auto text = dispatch.handle(tool, boost::json::parse(arguments).as_object());
    ASSERT_FALSE(text) << tool;
    EXPECT_EQ(text.error().description,
              "no widget with id \"Clock\" (404) — a widget's name is not its id; list_widgets gives each widget's id")
        << tool;
  }
  // A version or record the widget lacks answers as the widget would: both are said.
  const std::string noWidget = "no widget with id \"Clock\", or ";
  // `noWidget` and `hint` are the shared halves of the message for calls where something else
  // besides the widget could be missing.
  const std::string hint = " (404) — a widget's name is not its id; list_widgets gives each widget's id, ";
  // `std::array` of three strings lets the loop bind tool, arguments and expected text.
  for (const auto& [tool, arguments, said] : std::vector<std::array<std::string, 3>>{
           {"set_widget_version", R"({"id":"Clock","version":2})",
            noWidget + "it has no such version" + hint + "list_versions its versions"},
           {"store_put", R"({"id":"Clock","collection":"temps","body":1,"recordId":2})",
            noWidget + "no such record in that collection" + hint + "store_query its records"},
           {"store_delete", R"({"id":"Clock","collection":"temps","recordId":2})",
            noWidget + "no such record in that collection" + hint + "store_query its records"},
       }) {
    // Traced for set_widget_version: "no widget with id \"Clock\", or it has no such version (404)
    // — a widget's name is not its id; list_widgets gives each widget's id, list_versions its
    // versions".
    auto text = dispatch.handle(tool, boost::json::parse(arguments).as_object());
    ASSERT_FALSE(text) << tool;
    EXPECT_EQ(text.error().description, said) << tool;
  }
}

// A name another widget holds, differing only by a character that shows
// nothing: the answer shows that character and says how names compare.
TEST(ToolDispatch, ATakenNameShowsWhatItHoldsAndSaysHowNamesCompare) {
  // A 409 answer names the widget holding the name and its name as stored, with characters that
  // show nothing.
  test::TinyHttpServer hub([](const test::TinyRequest&) {
    return test::TinyResponse{409, R"({"takenById":"w1","takenName":"Notes\u200c\u2028"})"};
  });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // `call` is used so that the check covers the "Error: " prefix and `isError` that agents see.
  auto result = dispatch.call("publish_widget", boost::json::parse(R"({"name":"Notes","html":"<p>"})").as_object());
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text,
            "Error: a widget named 'Notes\\u200c\\u2028' already exists (w1) — names are compared as they read: case, "
            "width, accents' forms, emoji or text style, the quotes \u2018 \u2019 ' (one quote), the dashes - \u2010 "
            "\u2013 \u2014 and the minus sign \u2212 (one dash), spaces of every kind, line and paragraph separators "
            "and a blank braille pattern (each one space, a run of them one, none at either end), control characters "
            "and characters that show nothing there (a zero-width space, a joiner that joins nothing) do not tell two "
            "apart; update that widget, or choose another name");
}

// A store kept from before the hub refused names shaped as ids may hold a
// widget named with another's id: an agent that put that name where the id
// belongs would act on the wrong widget, so every tool that takes an id
// acts on neither and names both; each widget's own id, named by nobody,
// still reaches it.
TEST(ToolDispatch, AnIdThatIsAlsoAnotherWidgetsNameActsOnNeither) {
  // The ids are fixed strings in the shape of widget ids, so the listing can be compared by text.
  const std::string weather = "0b7f3c1e-9a4d-4c2b-8e6f-1a2b3c4d5e6f";
  const std::string twin = "5d0c2f4e-7b1a-4e9c-a3d8-6f2e1b0c9a7d";
  WidgetManifest first;
  first.id = weather;
  first.name = "Weather";
  WidgetManifest second;
  second.id = twin;
  // The twin's name is `weather`'s id, upper-cased and with a leading space. The test expects it
  // to match that id, as names compare without case or spaces at either end.
  second.name = " 0B7F3C1E-9A4D-4C2B-8E6F-1A2B3C4D5E6F";
  // `encodeJSON` returns a result that is checked below. `listed` is declared before `hub`, so it
  // outlives the handler that captures it by reference.
  const auto listed = encodeJSON(ListWidgetsResult{{first, second}, weather});
  ASSERT_TRUE(listed);
  test::TinyHttpServer hub([&](const test::TinyRequest& request) {
    // The listing is the only answer that matters for the refused calls; every other request gets
    // {"version":2}, used by the update at the end.
    if (request.target == "/admin/list") return test::TinyResponse{200, *listed};
    return test::TinyResponse{200, R"({"version":2})"};
  });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  const std::string named = R"({"id":")" + weather + "\"";
  // These four tools take an id. register_action takes it as `widgetId`, and is checked the same
  // way.
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"delete_widget", named + "}"},
           {"update_widget", named + R"(,"html":"<p>x</p>"})"},
           {"store_delete", named + R"(,"collection":"temps"})"},
           {"register_action", R"({"widgetId":")" + weather +
                                   R"(","actionId":"go","capability":{"type":"raw-command","command":"true"}})"},
       }) {
    auto text = dispatch.handle(tool, boost::json::parse(arguments).as_object());
    ASSERT_FALSE(text) << tool;
    // The message names both widgets, with each name quoted, and tells the agent how to reach
    // either one.
    EXPECT_EQ(text.error().description,
              "\"" + weather + "\" is the id of widget " + weather + " (\"Weather\") and the name of " + twin +
                  " (\" 0B7F3C1E-9A4D-4C2B-8E6F-1A2B3C4D5E6F\") — nothing was done. To act on a widget named so, "
                  "pass its own id; to act on " +
                  weather +
                  ", first delete the widget named so (to keep it, publish it again under another name first).")
        << tool;
  }
  // Only listing requests reached the hub: each call read the list and then sent nothing else.
  for (const auto& request : hub.requests()) EXPECT_EQ(request.target, "/admin/list");
  // `twin`'s own id is no widget's name, so the call goes through.
  auto updated =
      dispatch.handle("update_widget", boost::json::parse(R"({"id":")" + twin + R"(","html":"<p>x</p>"})").as_object());
  ASSERT_TRUE(updated) << updated.error().description;
  // "v2" comes from the hub's {"version":2} answer.
  EXPECT_EQ(*updated, "Updated widget " + twin + " to v2. If it's active, the display reloads it.");
  // The update was sent after the listing.
  EXPECT_EQ(hub.requests().back().target, "/admin/update");
}

// Two widgets kept from before, each named with the other's id: no id
// reaches either, so the advice never sends the agent to the other's id
// (which is refused the same way) but to the Dovel app, which needs none.
TEST(ToolDispatch, WidgetsNamedWithEachOthersIdsAreSentToTheApp) {
  // Each widget's name is the other's id, so neither can be reached by its id.
  const std::string a = "0a000000-0000-4000-8000-000000000001";
  const std::string b = "0b000000-0000-4000-8000-000000000002";
  WidgetManifest first;
  first.id = a;
  first.name = b;
  WidgetManifest second;
  second.id = b;
  second.name = a;
  const auto listed = encodeJSON(ListWidgetsResult{{first, second}, a});
  ASSERT_TRUE(listed);
  // Every request gets the listing; any request to another target would fail the check at the end.
  test::TinyHttpServer hub([&](const test::TinyRequest&) { return test::TinyResponse{200, *listed}; });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // The check runs both ways, so the advice must not send the agent to the other widget's id,
  // which is refused the same way.
  for (const auto& [id, other] : std::vector<std::pair<std::string, std::string>>{{a, b}, {b, a}}) {
    auto text = dispatch.handle("delete_widget", boost::json::parse(R"({"id":")" + id + "\"}").as_object());
    ASSERT_FALSE(text);
    // The added sentence "No id reaches …" points to the app's menu instead of an id.
    EXPECT_EQ(text.error().description,
              "\"" + id + "\" is the id of widget " + id + " (\"" + other + "\") and the name of " + other + " (\"" +
                  id + "\") — nothing was done. No id reaches " + other + " (\"" + id +
                  "\"): its own id is another widget's name too. To act on " + id +
                  ", first delete the widget named so from its menu in the Dovel app, where no id is needed (to keep "
                  "it, publish it again under another name first).");
  }
  // Again, only listing requests were sent.
  for (const auto& request : hub.requests()) EXPECT_EQ(request.target, "/admin/list");
}

// What is drawn reaches the agent as itself, an emoji's style selector too;
// what shows nothing is escaped: inside a JSON answer as JSON reads it, so
// the answer stays JSON, and in a sentence as one code point.
TEST(ToolDispatch, WhatIsDrawnReachesTheAgentAsItself) {
  // The name holds an emoji with its style selector, followed by a character that shows nothing.
  // The icon is an emoji with a selector.
  WidgetManifest widget;
  widget.id = "w1";
  widget.name = "\u2600\ufe0f Weather\u200b";
  widget.icon = WidgetIcon{WidgetIcon::Kind::emoji, "\u2764\ufe0f"};
  const auto listed = encodeJSON(ListWidgetsResult{{widget}, "w1"});
  // The record body holds a character outside the Basic Multilingual Plane that the tests expect
  // to be escaped.
  const auto records = encodeJSON(
      StoreRecordsResult{{StoreRecord{1, JSONValue(JSONValue::Object{{"t", "I \u2764\ufe0f it \U00013430"}}), 1}}});
  ASSERT_TRUE(listed && records);
  // The handler routes by target substring: listing, publish (always a 409 naming a taken name),
  // and everything else gets the records.
  test::TinyHttpServer hub([&](const test::TinyRequest& request) {
    if (request.target.find("/list") != std::string::npos) return test::TinyResponse{200, *listed};
    if (request.target.find("/publish") != std::string::npos) {
      return test::TinyResponse{409, R"({"takenById":"w2","takenName":"Hi\ud80d\udc30ero"})"};
    }
    return test::TinyResponse{200, *records};
  });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);

  // `list_widgets` takes no arguments, so an empty object is passed.
  auto list = dispatch.call("list_widgets", {});
  EXPECT_NE(list.text.find(R"("name":"☀️ Weather\u200b")"), std::string::npos) << list.text;
  // The icon's emoji keeps its selector as is.
  EXPECT_NE(list.text.find(R"("value":"❤️")"), std::string::npos) << list.text;
  auto query = dispatch.call("store_query", boost::json::parse(R"({"id":"w1","collection":"notes"})").as_object());
  EXPECT_NE(query.text.find(R"({"t":"I ❤️ it \ud80d\udc30"})"), std::string::npos) << query.text;
  // Both answers must still parse as JSON after the escaping.
  for (const auto& text : {list.text, query.text}) {
    boost::system::error_code error;
    boost::json::parse(text, error);
    EXPECT_FALSE(error) << text;
  }
  auto taken = dispatch.call("publish_widget", boost::json::parse(R"({"name":"Hiero","html":"<p>"})").as_object());
  // In a sentence, the same character becomes one escape, \U followed by eight hex digits, instead
  // of a surrogate pair.
  EXPECT_TRUE(taken.text.starts_with("Error: a widget named 'Hi\\U00013430ero' already exists (w2)")) << taken.text;
}

// The hub answers a record id it lacks as a delete of nothing: that is a
// slip the agent must see, while clearing an empty collection is done.
TEST(ToolDispatch, DeletingARecordTheCollectionLacksIsAnError) {
  // Only a target containing "/5" reports a deleted record; every other delete reports 0.
  test::TinyHttpServer hub([](const test::TinyRequest& request) {
    return test::TinyResponse{200,
                              request.target.find("/5") != std::string::npos ? R"({"deleted":1})" : R"({"deleted":0})"};
  });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // Record 9 deletes nothing, so it is an error. Record 5 deletes one. Clearing a collection that
  // holds nothing is still success.
  for (auto [arguments, text, isError] : std::vector<std::tuple<std::string, std::string, bool>>{
           {R"({"id":"w","collection":"log","recordId":9})",
            "Error: no record 9 in w/log — nothing was deleted; store_query gives its records' ids", true},
           {R"({"id":"w","collection":"log","recordId":5})", "Deleted record 5 from w/log.", false},
           {R"({"id":"w","collection":"log"})", "Deleted 0 records from w/log.", false},
       }) {
    // `call` gives both the text, with "Error: " when refused, and `isError`.
    auto result = dispatch.call("store_delete", boost::json::parse(arguments).as_object());
    EXPECT_EQ(result.text, text) << arguments;
    EXPECT_EQ(result.isError, isError) << arguments;
  }
}

// 524,288 quotes are within the HTML limit and twice the request limit once
// JSON escapes them: the refusal says so rather than contradict the limit.
TEST(ToolDispatch, SaysThatEscapingMadeTheRequestTooLarge) {
  // Each quote becomes \" in JSON, two bytes, so an HTML of `maxHTMLBytes` quotes roughly doubles
  // once written into the request.
  test::TinyHttpServer hub([](const test::TinyRequest&) { return test::TinyResponse{200, R"({"id":"w"})"}; });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  for (std::string tool : {"publish_widget", "update_widget"}) {
    // publish_widget is keyed by `name` and update_widget by `id`; both get the same all-quote
    // HTML.
    boost::json::object arguments{{tool == "publish_widget" ? "name" : "id", "n"},
                                  {"html", std::string(HubLimits::maxHTMLBytes, '"')}};
    auto text = dispatch.handle(tool, arguments);
    ASSERT_FALSE(text) << tool;
    // Only the leading "10" of the reported size is checked, since the exact count includes the
    // rest of the request.
    EXPECT_TRUE(text.error().description.starts_with("escaping made the request too large (10"))
        << text.error().description;
    EXPECT_NE(text.error().description.find("the hub accepts at most 1048576 bytes"), std::string::npos);
  }
  // Neither tool sent its request.
  EXPECT_TRUE(hub.requests().empty());
}

// A request too large for a long name, note or icon names that member, not
// the escaping of its HTML.
TEST(ToolDispatch, ARequestTooLargeNamesWhatMakesItSo) {
  test::TinyHttpServer hub([](const test::TinyRequest&) { return test::TinyResponse{200, R"({"id":"w"})"}; });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  // `large` alone fills the whole body limit, so whichever member holds it pushes the request past
  // that limit.
  const std::string large(HubLimits::maxBodyBytes, 'n');
  struct Case {
    std::string tool;
    boost::json::object arguments;
    std::string member;
    std::size_t bytes;  // the member's, once written as JSON
  };
  // Written as JSON, the icon {"kind":"emoji","value":""} takes 27 bytes around its value, while a
  // plain string adds 2 for its quotes.
  for (const auto& [tool, arguments, member, bytes] : std::vector<Case>{
           {"publish_widget", {{"name", large}, {"html", "<p>x</p>"}}, "name", large.size() + 2},
           {"update_widget", {{"id", "w"}, {"html", "<p>x</p>"}, {"note", large}}, "note", large.size() + 2},
           {"publish_widget",
            {{"name", "n"}, {"html", "<p>x</p>"}, {"icon", {{"kind", "emoji"}, {"value", large}}}},
            "icon",
            large.size() + 27},
       }) {
    // The message must name the member holding `large`, not the HTML, which is short.
    auto text = dispatch.handle(tool, arguments);
    ASSERT_FALSE(text) << tool;
    const auto& said = text.error().description;
    // The message starts by naming the member.
    EXPECT_TRUE(said.starts_with("\"" + member + "\" makes the request too large (")) << said;
    // The message ends with the limit and the member's own size as written in JSON. Traced for
    // `name`: maxBodyBytes + 2.
    EXPECT_TRUE(said.ends_with(" — the hub accepts at most 1048576 bytes, and \"" + member + "\" alone takes " +
                               std::to_string(bytes) + " of them once written as JSON; shorten it"))
        << said;
  }
  // No case was sent.
  EXPECT_TRUE(hub.requests().empty());
}

// What the hub would refuse as too large is refused before it is sent, as
// the command line does; what is just within the limits is sent.
TEST(ToolDispatch, RefusesWhatTheHubWouldFindTooLargeBeforeSending) {
  auto quoted = [](std::string text) { return "\"" + text + "\""; };
  // This builds an image of `bytes` bytes, all 1 except the PNG signature at the front,
  // base64-encoded into a png icon object.
  auto png = [&](std::size_t bytes) {
    Bytes image(bytes, std::uint8_t{1});
    const std::string signature = "\x89PNG\r\n\x1a\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    return R"({"kind":"png","value":")" + base64EncodedString(image) + "\"}";
  };
  // `html` and `body` are the hub's limits, and each pair of cases below sits just inside and just
  // past one of them.
  const auto html = HubLimits::maxHTMLBytes;
  const auto body = HubLimits::maxBodyBytes;
  struct Case {
    std::string tool;
    std::string arguments;
    bool sent;
  };
  // For push_data, body − 2 x's plus their two quotes write exactly maxBodyBytes and are sent; one
  // x more writes one byte past and is refused.
  for (const auto& [tool, arguments, sent] : std::vector<Case>{
           {"publish_widget", R"({"name":"n","html":)" + quoted(std::string(html + 1, 'x')) + "}", false},
           {"publish_widget", R"({"name":"n","html":)" + quoted(std::string(html, 'x')) + "}", true},
           {"update_widget", R"({"id":"w","html":)" + quoted(std::string(html + 1, 'x')) + "}", false},
           {"update_widget", R"({"id":"w","html":"<p>","icon":)" + png(HubLimits::maxIconPNGBytes + 1) + "}", false},
           {"set_widget_icon", R"({"id":"w","icon":)" + png(HubLimits::maxIconPNGBytes + 1) + "}", false},
           {"set_widget_icon", R"({"id":"w","icon":)" + png(HubLimits::maxIconPNGBytes) + "}", true},
           {"push_data", R"({"id":"w","data":)" + quoted(std::string(body - 1, 'x')) + "}", false},
           {"push_data", R"({"id":"w","data":)" + quoted(std::string(body - 2, 'x')) + "}", true},
           {"store_put", R"({"id":"w","collection":"c","body":{"t":)" + quoted(std::string(body, 'x')) + "}}", false},
       }) {
    // Each case gets its own server, so the request count below is that case's alone.
    test::TinyHttpServer hub([](const test::TinyRequest&) { return test::TinyResponse{200, R"({"id":"w"})"}; });
    DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
    ToolDispatch dispatch(client);
    auto text = dispatch.handle(tool, boost::json::parse(arguments).as_object());
    // A case marked sent made exactly one request, and a refused one made none.
    EXPECT_EQ(hub.requests().size(), sent ? 1u : 0u) << tool;
    // Only refused cases have an error to check; its description must say "too large".
    if (!sent) {
      ASSERT_FALSE(text) << tool;
      EXPECT_NE(text.error().description.find("too large"), std::string::npos) << text.error().description;
    }
  }
}

}  // namespace
}  // namespace dovel
