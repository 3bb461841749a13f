/*
 * Tests for the device-facing HTTP calls of the hub client, run against a small local HTTP server
 * that records every request. A single table gives, for each call, the method, target, body and
 * Authorization header it must send. The server answers by path with a body the call can decode.
 * Further tests cover pushData's own token, UTF-8 checking of widget HTML, and calls that decode
 * an empty body.
 */
#include <functional>

#include <gtest/gtest.h>

#include "ClientErrorOf.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "support/TinyHttpServer.hpp"

namespace dovel {
namespace {

using test::clientError;
using test::TinyHttpServer;
using test::TinyRequest;
using test::TinyResponse;

// Answers each path with a body that decodes as what the call expects.
TinyResponse answerFor(const TinyRequest& request) {
  // Checks run in order, so a GET under "/api/data/" is matched before the "/versions" suffix. A
  // POST to "/api/data/..." falls through to the empty 204.
  const auto& target = request.target;
  if (target == "/pair") return {200, R"({"sessionToken":"s1","macName":"Studio"})"};
  if (target == "/widgets") return {200, R"({"widgets":[],"activeWidgetId":"w1"})"};
  if (target == "/active") return {200, R"({"id":"w1","version":4,"birdIndex":2})"};
  if (target == "/api/relay") return {200, R"({"enabled":false})"};
  if (target.starts_with("/api/data/") && request.method == "GET") {
    return {200, R"({"widgetId":"w1","data":{"t":1},"ts":12.5})"};
  }
  if (target.ends_with("/versions")) return {200, R"({"versions":[]})"};
  if (target.starts_with("/api/store/")) {
    // Store answers depend on the method: GET returns records, DELETE returns a deleted count, and
    // POST or PUT return an id and timestamp.
    if (request.method == "GET") return {200, R"({"records":[{"id":1,"body":{"a":1},"ts":3.0}]})"};
    if (request.method == "DELETE") return {200, R"({"deleted":2})"};
    return {200, R"({"id":7,"ts":9.0})"};
  }
  // Calls that need nothing back get 204 with an empty body. widgetHTML and widgetIcon therefore
  // return empty results.
  return {204, ""};
}

// One expected request. The call returns true only when its result is valid and the field it
// checks has the value answerFor sent.
struct CallCase {
  std::string name;
  std::function<bool(const DovelClient&)> call;
  std::string method;
  std::string target;
  std::optional<std::string> body;           // nothing: no body and no Content-Type
  std::optional<std::string> authorization;  // nothing: no header
};

// Every call sends exactly one request with schema header "3". pair is the only call with no
// Authorization header. pushData sends its own write token instead of the session token. Paths are
// percent-encoded, and optional query members go into the query string. A null update is sent as
// "null", no foreground widget as "{}", and an empty order as "[]".
TEST(DovelClientDeviceCalls, EachCallSendsItsRequest) {
  TinyHttpServer server(answerFor);
  DovelClient client(server.baseURL(), std::nullopt, "session", nullptr);
  const std::string bearer = "Bearer session";
  std::vector<CallCase> cases = {
      {"pair",
       [](auto& c) {
         return bool(c.pair({"pt", "d1", "Pad", "ipad"}));
       },
       "POST", "/pair", R"({"pairingToken":"pt","deviceId":"d1","deviceName":"Pad","deviceKind":"ipad"})",
       std::nullopt},
      {"widgetList", [](auto& c) { return c.widgetList()->activeWidgetId == "w1"; }, "GET", "/widgets", {}, bearer},
      {"widgetHTML", [](auto& c) { return c.widgetHTML("w 1")->empty(); }, "GET", "/widget/w%201", {}, bearer},
      {"widgetIcon", [](auto& c) { return c.widgetIcon("w1")->empty(); }, "GET", "/widget/w1/icon", {}, bearer},
      {"data", [](auto& c) { return c.data("w1")->ts == 12.5; }, "GET", "/api/data/w1", {}, bearer},
      {"activeWidget", [](auto& c) { return c.activeWidget()->birdIndex == 2; }, "GET", "/active", {}, bearer},
      {"invokeAction",
       [](auto& c) {
         return bool(c.invokeAction("w1", "go", JSONValue::Object{{"n", 1}}));
       },
       "POST", "/api/action/w1/go", R"({"args":{"n":1}})", bearer},
      {"sendPulse", [](auto& c) { return bool(c.sendPulse(JSONValue("hi"))); }, "POST", "/api/pulse", R"("hi")",
       bearer},
      {"storePut", [](auto& c) { return c.storePut("w1", "notes", JSONValue(5))->id == 7; }, "POST",
       "/api/store/w1/notes", "5", bearer},
      {"storeUpdate", [](auto& c) { return c.storeUpdate("w1", "notes", 7, nullptr)->id == 7; }, "PUT",
       "/api/store/w1/notes/7", "null", bearer},
      {"storeQuery",
       [](auto& c) { return c.storeQuery("w1", "notes")->result.records.size() == 1; },
       "GET",
       "/api/store/w1/notes",
       {},
       bearer},
      {"storeQuery with query",
       [](auto& c) {
         return bool(c.storeQuery("w1", "notes", StoreQuery{5, 2.0, "desc"}));
       },
       "GET",
       "/api/store/w1/notes?limit=5&since=2.0&order=desc",
       {},
       bearer},
      {"storeDeleteRecord",
       [](auto& c) { return c.storeDeleteRecord("w1", "notes", 3)->deleted == 2; },
       "DELETE",
       "/api/store/w1/notes/3",
       {},
       bearer},
      {"storeClear",
       [](auto& c) { return c.storeClear("w1", "notes")->deleted == 2; },
       "DELETE",
       "/api/store/w1/notes",
       {},
       bearer},
      {"setActiveFromPhone",
       [](auto& c) { return bool(c.setActiveFromPhone("w1")); },
       "POST",
       "/api/active/w1",
       {},
       bearer},
      {"setBirdColor", [](auto& c) { return bool(c.setBirdColor(3)); }, "POST", "/api/bird-color", R"({"index":3})",
       bearer},
      {"reportForeground", [](auto& c) { return bool(c.reportForeground("w1")); }, "POST", "/api/foreground",
       R"({"widgetId":"w1"})", bearer},
      {"reportForeground none", [](auto& c) { return bool(c.reportForeground(std::nullopt)); }, "POST",
       "/api/foreground", "{}", bearer},
      {"unpairFromMac", [](auto& c) { return bool(c.unpairFromMac()); }, "POST", "/api/unpair", {}, bearer},
      {"renameDevice", [](auto& c) { return bool(c.renameDevice("Kitchen")); }, "POST", "/api/rename",
       R"({"deviceName":"Kitchen"})", bearer},
      {"relayInfo", [](auto& c) { return !c.relayInfo()->enabled; }, "GET", "/api/relay", {}, bearer},
      {"deleteWidgetLAN",
       [](auto& c) { return bool(c.deleteWidgetLAN("w1")); },
       "POST",
       "/api/widget/w1/delete",
       {},
       bearer},
      {"widgetVersions",
       [](auto& c) { return c.widgetVersions("w1")->versions.empty(); },
       "GET",
       "/api/widget/w1/versions",
       {},
       bearer},
      {"revertWidget",
       [](auto& c) { return bool(c.revertWidget("w1", 3)); },
       "POST",
       "/api/widget/w1/revert/3",
       {},
       bearer},
      {"setWidgetOrder",
       [](auto& c) {
         return bool(c.setWidgetOrder({"b", "a"}));
       },
       "POST", "/api/widgets/order", R"(["b","a"])", bearer},
      {"setWidgetOrder empty", [](auto& c) { return bool(c.setWidgetOrder({})); }, "POST", "/api/widgets/order", "[]",
       bearer},
      {"pushData",
       [](auto& c) {
         return bool(c.pushData("w1", JSONValue::Array{1, 2}, "write"));
       },
       "POST", "/api/data/w1", "[1,2]", "Bearer write"},
  };
  for (const auto& c : cases) {
    // Counting requests before each call shows it sent exactly one.
    auto before = server.requests().size();
    EXPECT_TRUE(c.call(client)) << c.name;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    const auto& request = requests.back();
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(request.target, c.target) << c.name;
    EXPECT_EQ(request.header("X-Dovel-Schema"), "3") << c.name;
    EXPECT_EQ(request.header("Authorization"), c.authorization) << c.name;
    // A body and a JSON Content-Type go together, and a call without a body sends neither.
    if (c.body) {
      EXPECT_EQ(request.body, *c.body) << c.name;
      EXPECT_EQ(request.header("Content-Type"), "application/json") << c.name;
    } else {
      EXPECT_TRUE(request.body.empty()) << c.name;
      EXPECT_EQ(request.header("Content-Type"), std::nullopt) << c.name;
    }
  }
}

TEST(DovelClientDeviceCalls, PushDataWithoutAClientToken) {
  TinyHttpServer server(answerFor);
  // No session token is given, yet pushData still authorizes with the write token passed to it.
  DovelClient client(server.baseURL(), std::nullopt, std::nullopt, nullptr);
  ASSERT_TRUE(client.pushData("w1", 1, "write"));
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer write");
}

TEST(DovelClientDeviceCalls, WidgetBodiesAreCheckedOnlyWhereTheyDecode) {
  std::string body;
  TinyHttpServer server([&](const TinyRequest&) { return TinyResponse{200, body, "text/html"}; });
  DovelClient client(server.baseURL(), std::nullopt, "s", nullptr);

  // Valid UTF-8 HTML comes back unchanged.
  body = "<p>caf\xC3\xA9</p>";
  EXPECT_EQ(client.widgetHTML("w").value(), body);
  // Bytes that are not valid UTF-8 fail the HTML call as a decoding error. friendlyErrorMessage
  // wraps that reason in a fixed sentence.
  body = "\xFF\xFE<p>";
  auto html = client.widgetHTML("w");
  ASSERT_FALSE(html);
  EXPECT_EQ(clientError(html.error()), DovelClientError::decoding("widget HTML was not UTF-8"));
  EXPECT_EQ(friendlyErrorMessage(html.error()), "couldn't decode the hub's response (widget HTML was not UTF-8)");
  // Icons are bytes, whatever they hold.
  EXPECT_EQ(client.widgetIcon("w").value(), bytesOf(body));

  // An empty 200 body fails pair, which must decode a reply. unpairFromMac decodes nothing, so it
  // still succeeds.
  body = "";
  auto pair = client.pair({"pt", "d", "n", std::nullopt});
  ASSERT_FALSE(pair);
  EXPECT_EQ(clientError(pair.error())->kind, DovelClientError::Kind::decoding);
  EXPECT_TRUE(client.unpairFromMac());
}

}  // namespace
}  // namespace dovel
