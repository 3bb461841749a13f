/*
 * Drives the device listener of a running hub over real HTTP. It checks who may call each route,
 * body limits on routes open without a credential, and one-time pairing. It also covers widget and
 * data reads, rename and unpair, refusal of NUL and non-UTF-8 text the hub would keep, and the
 * widget management routes. Requests go through RunningHub helpers, and each test then inspects
 * the store and pairing service directly to confirm what changed or stayed. DeviceRoutesTest pairs
 * one device and publishes one widget with data before each test. DevicePulseTest builds its own
 * hub so it can hand in a pulse callback.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "support/HubRefusal.hpp"
#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

class DeviceRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = hub_.pairDevice("dev-1", "iPad");
    widget_ = *hub_.store->publish("Clock", "<p>clock</p>");
    // Data 1 at timestamp 100 is what the data read later expects back as "data":1,"ts":100.
    EXPECT_TRUE(hub_.store->setData(widget_, JSONValue(1), 100));
  }

  // Sends as the fixture's paired device; body defaults to none.
  std::optional<TestResponse> device(std::string_view method, const std::string& target,
                                     std::optional<std::string> body = {}) {
    return hub_.device(method, target, std::move(body), session_);
  }

  RunningHub hub_;
  std::string session_;
  std::string widget_;
};

// Every device route with no token, a wrong one, a session token and the
// write token. -1: the answer is not a plain one (checked elsewhere).
TEST_F(DeviceRoutesTest, CallerChecksOfEveryRoute) {
  // none, wrong, session and write hold the expected status for no Authorization header, the token
  // "wrong", the session token and the write token.
  struct Row {
    const char* method;
    std::string target;
    std::optional<std::string> body;
    int none, wrong, session, write;
  };
  const std::string w = widget_;
  // The pairing token never matches, so /pair answers 401 whatever Authorization header comes with
  // it.
  const std::string badPair = R"({"pairingToken":"nope","deviceId":"d9","deviceName":"Nine"})";
  const std::vector<Row> rows = {
      {"POST", "/pair", badPair, 401, 401, 401, 401},
      {"GET", "/widget/" + w, {}, 401, 401, 200, 401},
      {"GET", "/widget/" + w + "/icon", {}, 401, 401, 404, 401},
      {"GET", "/api/data/" + w, {}, 401, 401, 200, 401},
      {"GET", "/active", {}, 401, 401, 200, 401},
      {"GET", "/widgets", {}, 401, 401, 200, 401},
      {"POST", "/api/active/" + w, {}, 401, 401, 200, 401},
      {"POST", "/api/rename", R"({"deviceName":"Kitchen"})", 401, 401, 200, 401},
      {"GET", "/api/relay", {}, 401, 401, 200, 401},
      {"GET", "/api/data/" + w + "/stream", {}, 401, 401, -1, 401},
      {"GET", "/control", {}, 426, 426, 426, 426},
      {"POST", "/api/action/" + w + "/go", {}, 401, 401, 404, 401},
      {"POST", "/api/pulse", {}, 401, 401, 202, 401},
      {"POST", "/api/foreground", R"({"widgetId":")" + w + R"("})", 401, 401, 200, 401},
      {"POST", "/api/widget/unknown/delete", {}, 401, 401, 200, 401},
      {"POST", "/api/widgets/order", R"([")" + w + R"("])", 401, 401, 200, 401},
      {"POST", "/api/bird-color", R"({"index":2})", 401, 401, 200, 401},
      {"GET", "/api/widget/" + w + "/versions", {}, 401, 401, 200, 401},
      {"POST", "/api/widget/" + w + "/revert/1", {}, 401, 401, 200, 401},
      {"POST", "/api/data/" + w, R"({"v":2})", 401, 401, 401, 200},
      {"POST", "/api/store/" + w + "/notes", "1", 401, 401, 200, 200},
      {"GET", "/api/store/" + w + "/notes", {}, 401, 401, 200, 200},
      {"PUT", "/api/store/" + w + "/notes/1", "2", 401, 401, 200, 200},
      {"DELETE", "/api/store/" + w + "/notes/1", {}, 401, 401, 200, 200},
      {"DELETE", "/api/store/" + w + "/notes", {}, 401, 401, 200, 200},
  };
  // For /control every caller gets 426 Upgrade Required, since these are plain requests with no
  // upgrade. /api/data POST admits only the write token, and the store routes admit both tokens.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.target);
    // An empty header list sends no Authorization header.
    EXPECT_EQ(fetch(hub_.ports.devicePort, row.method, row.target, {}, row.body)->status, row.none);
    EXPECT_EQ(hub_.device(row.method, row.target, row.body, "wrong")->status, row.wrong);
    // A row with -1 skips the session call, leaving only the other three callers checked.
    if (row.session >= 0) {
      EXPECT_EQ(hub_.device(row.method, row.target, row.body, session_)->status, row.session);
    }
    EXPECT_EQ(hub_.device(row.method, row.target, row.body, kWriteToken)->status, row.write);
  }
  // The scheme's name is matched in any case; the token exactly.
  for (const std::string scheme : {"bearer ", "BEARER ", "bEaReR "}) {
    SCOPED_TRACE(scheme);
    EXPECT_EQ(fetch(hub_.ports.devicePort, "GET", "/widget/" + w, {{"Authorization", scheme + session_}})->status, 200);
  }
  // Any extra text before the token, here "x", makes it a different token and is refused.
  EXPECT_EQ(fetch(hub_.ports.devicePort, "GET", "/widget/" + w, {{"Authorization", "bearer x" + session_}})->status,
            401);
}

// Whoever may call a route without a credential holds a few KiB at most: every
// route that reads a body either refuses a head without a credential, before
// the body, or takes at most kOpenRouteBodyLimit.
TEST_F(DeviceRoutesTest, OnlyCallersWithACredentialSendLargeBodies) {
  // Walks the route tables of both listeners as built, so a new body-reading route is checked
  // without editing this test.
  for (const auto& application : {hub_.server.buildApplication(), hub_.server.buildAdminApplication(0)}) {
    for (const auto& route : application.router.routes()) {
      // Routes with no bodyLimit read no body and are out of scope.
      if (!route.bodyLimit) continue;
      std::string path;
      // Parameter segments become "x": segments api, data, :widgetId give "/api/data/x".
      for (const auto& segment : route.segments) path += "/" + (segment.starts_with(":") ? "x" : segment);
      SCOPED_TRACE(route.method + " " + path);
      // An open gate admits anyone, so its route's limit must stay at or under
      // kOpenRouteBodyLimit.
      if (isOpenGate(route.gate)) {
        EXPECT_LE(*route.bodyLimit, kOpenRouteBodyLimit);
        continue;
      }
      // The head carries no Authorization header. Path parameters are filled so a gate that reads
      // them finds a value rather than refusing for another reason.
      HttpRequest head;
      head.method = route.method;
      head.path = path;
      head.pathParams = {{"widgetId", "x"}, {"actionId", "x"}, {"id", "x"}, {"collection", "x"}, {"recordId", "1"}};
      auto refusal = route.gate(head);
      ASSERT_TRUE(refusal);
      // A 401 from the gate alone shows the refusal happens on the head, before any body is read.
      EXPECT_EQ(refusal->statusCode, 401);
    }
  }
  // On the wire: a pairing body is refused once it declares more than the
  // open limit, before a byte of it is read.
  const std::string padded =
      R"({"pairingToken":"nope","deviceId":"d9","deviceName":")" + std::string(kOpenRouteBodyLimit, 'n') + R"("})";
  EXPECT_EQ(fetch(hub_.ports.devicePort, "POST", "/pair", {}, padded)->status, 413);
  auto connection = TestConnection::open(hub_.ports.devicePort);
  ASSERT_TRUE(connection);
  // Declares 1048576 bytes but sends one. A 413 here can only come from the declared length, not
  // from reading the body.
  ASSERT_TRUE(connection->send("POST /pair HTTP/1.1\r\nHost: h\r\nContent-Length: 1048576\r\n\r\n{"));
  auto refused = connection->readResponse();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
}

TEST_F(DeviceRoutesTest, PairingUsesTheTokenOnce) {
  const double now = PairingService::systemNow();
  const auto request =
      R"({"pairingToken":")" + hub_.pairing->currentPairingToken(now) + R"(","deviceId":"d2","deviceName":"Phone"})";
  // Both malformed bodies are refused without spending the token, as the pairing that follows
  // shows.
  EXPECT_EQ(fetch(hub_.ports.devicePort, "POST", "/pair", {}, "not json")->status, 400);
  EXPECT_EQ(fetch(hub_.ports.devicePort, "POST", "/pair", {}, R"({"pairingToken":"x","deviceId":"d"})")->status, 400);
  auto paired = fetch(hub_.ports.devicePort, "POST", "/pair", {}, request);
  ASSERT_EQ(paired->status, 200);
  auto response = decodeJSON<PairResponse>(paired->body);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->macName, "Test Mac");
  // The session token handed back by pairing is accepted at once by a session route.
  EXPECT_EQ(hub_.device("GET", "/active", {}, response->sessionToken)->status, 200);
  // Replaying the identical request fails: the pairing token works only once.
  EXPECT_EQ(fetch(hub_.ports.devicePort, "POST", "/pair", {}, request)->status, 401);
}

TEST_F(DeviceRoutesTest, WidgetDocumentsDataAndActiveWidget) {
  auto html = device("GET", "/widget/" + widget_);
  EXPECT_EQ(html->body, "<p>clock</p>");
  EXPECT_EQ(html->header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(device("GET", "/widget/unknown")->status, 404);
  EXPECT_EQ(device("GET", "/api/data/" + widget_)->body, R"({"widgetId":")" + widget_ + R"(","data":1,"ts":100})");
  EXPECT_EQ(device("GET", "/api/data/other")->status, 404);

  auto active = decodeJSON<ActiveWidget>(device("GET", "/active")->body);
  EXPECT_EQ(active->id, widget_);
  // A freshly paired device reports PairingService::newDeviceBirdIndex until it picks a tint.
  EXPECT_EQ(active->birdIndex, PairingService::newDeviceBirdIndex);
  auto second = *hub_.store->publish("Weather", "<p>w</p>");
  EXPECT_TRUE(hub_.store->setActive(second));
  EXPECT_EQ(decodeJSON<ActiveWidget>(device("GET", "/active")->body)->id, second);
  EXPECT_EQ(device("POST", "/api/active/unknown")->status, 404);
  // Setting the active widget from the device moves it back from second, which the widget list
  // then reports.
  EXPECT_EQ(device("POST", "/api/active/" + widget_)->status, 200);
  auto list = decodeJSON<ListWidgetsResult>(device("GET", "/widgets")->body);
  EXPECT_EQ(list->widgets.size(), 2u);
  EXPECT_EQ(list->activeWidgetId, widget_);
  EXPECT_EQ(device("GET", "/api/relay")->body, R"({"enabled":false})");
}

TEST_F(DeviceRoutesTest, RenameTrimsAndUnpairForgets) {
  // The name is wrapped in a space, a U+00A0 escape, a trailing space and a newline. It is stored
  // with all of them trimmed.
  EXPECT_EQ(device("POST", "/api/rename", "{\"deviceName\":\" \\u00a0Kitchen iPad \\n\"}")->status, 200);
  EXPECT_EQ(hub_.pairing->record(session_)->deviceName, "Kitchen iPad");
  expectRefusal(device("POST", "/api/rename", R"({"deviceName":"  \n "})"), 400, "deviceName is blank");
  // A body without deviceName fails the record decode and gets 400.
  EXPECT_EQ(device("POST", "/api/rename", R"({"name":"x"})")->status, 400);
  // One byte over kRequestBodyLimit is refused as too large, not decoded.
  EXPECT_EQ(device("POST", "/api/rename", std::string(kRequestBodyLimit + 1, ' '))->status, 413);

  // Unpair acts on the caller's own session, so the write token cannot use it.
  EXPECT_EQ(hub_.device("POST", "/api/unpair", {}, kWriteToken)->status, 401);
  EXPECT_EQ(device("POST", "/api/unpair")->status, 200);
  EXPECT_FALSE(hub_.pairing->record(session_));
  // The session was forgotten, so the same token is now refused.
  EXPECT_EQ(device("POST", "/api/unpair")->status, 401);
}

// A NUL in any text the hub keeps of a device is refused, naming the member,
// and so is one in an id data is pushed for, which the hub keeps too; what
// pairings.json holds from before still reads back.
TEST_F(DeviceRoutesTest, RefusesANULInWhatItKeepsOfADevice) {
  const double now = PairingService::systemNow();
  // Builds a /pair body from the hub's current pairing token plus the given members.
  const auto pair = [&](const std::string& members) {
    return fetch(hub_.ports.devicePort, "POST", "/pair", {},
                 R"({"pairingToken":")" + hub_.pairingToken() + R"(",)" + members + "}");
  };
  // Every request runs while the vector is built, before any check. All are refused, so the
  // pairing token stays unspent.
  for (const auto& [response, member] : std::vector<std::pair<std::optional<TestResponse>, std::string>>{
           {pair(R"("deviceId":"d\u00002","deviceName":"Phone")"), "deviceId"},
           {pair(R"("deviceId":"d2","deviceName":"Ph\u0000one")"), "deviceName"},
           {pair(R"("deviceId":"d2","deviceName":"Phone","deviceKind":"iphone\u0000")"), "deviceKind"},
           {device("POST", "/api/rename", R"({"deviceName":"Kitchen\u0000"})"), "deviceName"},
           {hub_.device("POST", "/api/data/w%00x", "1", kWriteToken), "id"},
       }) {
    SCOPED_TRACE(member);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    EXPECT_EQ(response->body, member +
                                  " holds a NUL character (\\u0000), which no name, note, path or command can hold — "
                                  "remove it.\n");
  }
  // One record means none of the refused pairings added a device.
  EXPECT_EQ(hub_.pairing->allRecords(now).size(), 1u);
  EXPECT_EQ(hub_.pairing->record(session_)->deviceName, "iPad");
  // The id is built with an explicit length because a literal would end at the NUL.
  EXPECT_FALSE(hub_.store->data(std::string("w\0x", 3)));
  // A clean pairing with the same token succeeds, so the refusals did not consume it.
  EXPECT_EQ(pair(R"("deviceId":"d2","deviceName":"Phone","deviceKind":"iphone")")->status, 200);

  // The NUL check sits on the HTTP routes only. Pairing through the service keeps this name, and a
  // PairingService reloaded from the same folder returns it intact.
  const std::string kept("Old\0name", 8);
  ASSERT_TRUE(hub_.pairing->pair(PairRequest{hub_.pairingToken(), "d3", kept, std::nullopt}, now));
  PairingService reloaded("Test Mac", kWriteToken, hub_.folder.path());
  const auto records = reloaded.allRecords(now);
  auto old = std::find_if(records.begin(), records.end(), [](const auto& record) { return record.deviceId == "d3"; });
  ASSERT_NE(old, records.end());
  EXPECT_EQ(old->deviceName, kept);
}

// An id data is pushed for is kept, and written to data.json, which holds
// only UTF-8: an id that is not UTF-8 (a Latin-1 byte, a stray byte, an
// overlong form, an encoded surrogate) is refused, naming it and why, before
// anything is kept; ids beside them that are UTF-8, U+FFFD itself among
// them, are served. The administration listener takes only a widget's id,
// and no widget has such an id: 404, as for any id that names none.
TEST_F(DeviceRoutesTest, RefusesToKeepAnIdThatIsNotUTF8) {
  const std::string refused =
      "id is not UTF-8 text, as every name, id, note, path and command the hub keeps must be — encode it as UTF-8 (é "
      "is %C3%A9 in a path, not %E9).\n";
  for (const auto& [path, id] : std::vector<std::pair<std::string, std::string>>{
           {"caf%E9", "caf\xE9"},
           {"x%FF", "x\xFF"},
           {"%FE", "\xFE"},
           {"%C0%80", "\xC0\x80"},
           {"%ED%A0%80", "\xED\xA0\x80"},
       }) {
    SCOPED_TRACE(path);
    auto pushed = hub_.device("POST", "/api/data/" + path, "1", kWriteToken);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->status, 400);
    EXPECT_EQ(pushed->body, refused);
    // The administration route finds no widget with this id and answers 404 before judging its
    // bytes.
    EXPECT_EQ(hub_.admin("POST", "/admin/data/" + path, "1")->status, 404);
    // The refusal happens before storing, so no data exists under the decoded id.
    EXPECT_FALSE(hub_.store->data(id));
  }
  // These ids are UTF-8 and have no widget behind them; data is still accepted and served back.
  for (const auto& [path, id] : std::vector<std::pair<std::string, std::string>>{
           {"x%EF%BF%BD", "x\xEF\xBF\xBD"},
           {"caf%C3%A9", "caf\xC3\xA9"},
       }) {
    SCOPED_TRACE(path);
    EXPECT_EQ(hub_.device("POST", "/api/data/" + path, R"({"v":2})", kWriteToken)->status, 200);
    EXPECT_EQ(device("GET", "/api/data/" + path)->status, 200);
    EXPECT_EQ(*hub_.store->data(id)->data.encoded(), R"({"v":2})");
  }
}

TEST_F(DeviceRoutesTest, ManagementRoutesRefuseBadInput) {
  // A body that is not an array is refused, but an array naming an unknown widget is accepted.
  EXPECT_EQ(device("POST", "/api/widgets/order", R"({"a":1})")->status, 400);
  EXPECT_EQ(device("POST", "/api/widgets/order", R"(["nope"])")->status, 200);
  // 5 is the highest tint accepted; 6 and -1 are refused, leaving the index at 5.
  EXPECT_EQ(device("POST", "/api/bird-color", R"({"index":5})")->status, 200);
  for (const std::string index : {"6", "-1"}) {
    expectRefusal(device("POST", "/api/bird-color", R"({"index":)" + index + "}"), 400,
                  "index " + index + " names no tint: tints are 0 to 5.");
  }
  EXPECT_EQ(hub_.pairing->effectiveBirdIndex("dev-1"), 5);

  // The update creates a second version so there is something to revert from.
  EXPECT_TRUE(hub_.store->update(widget_, "<p>v2</p>"));
  // %20 decodes to a space, and the refusal quotes the decoded text.
  for (auto [version, shown] : std::vector<std::pair<std::string, std::string>>{{"1a", "1a"}, {"%20", " "}}) {
    expectRefusal(device("POST", "/api/widget/" + widget_ + "/revert/" + version), 400,
                  "\"" + shown + "\" is not a version");
  }
  // 9 parses as a version but names none, so 404 rather than 400.
  EXPECT_EQ(device("POST", "/api/widget/" + widget_ + "/revert/9")->status, 404);
  // "+1" is read as version 1, and the html returns to the original.
  EXPECT_EQ(device("POST", "/api/widget/" + widget_ + "/revert/+1")->status, 200);
  EXPECT_EQ(*hub_.store->html(widget_), "<p>clock</p>");
  auto versions = decodeJSON<ListVersionsResult>(device("GET", "/api/widget/" + widget_ + "/versions")->body);
  // After the revert the list holds the same two versions.
  EXPECT_EQ(versions->versions.size(), 2u);
  // An unknown widget yields an empty list, not 404.
  EXPECT_EQ(device("GET", "/api/widget/unknown/versions")->body, R"({"versions":[]})");

  // The data route keeps bodies as given, so non-JSON gets 422.
  EXPECT_EQ(hub_.device("POST", "/api/data/" + widget_, "not json", kWriteToken)->status, 422);
  // Data may be pushed for an id no widget has; the array is stored as sent.
  EXPECT_EQ(hub_.device("POST", "/api/data/elsewhere", "[1]", kWriteToken)->status, 200);
  EXPECT_EQ(hub_.store->data("elsewhere")->data, JSONValue(JSONValue::Array{JSONValue(1)}));

  EXPECT_EQ(device("POST", "/api/widget/" + widget_ + "/delete")->status, 200);
  EXPECT_FALSE(hub_.store->html(widget_));
}

TEST(DevicePulseTest, PulsesAndForegroundReports) {
  std::vector<std::pair<std::string, JSONValue>> pulses;
  std::mutex mutex;
  // The callback records each pulse with its device; the mutex guards the vector against the
  // server calling it while the test reads it.
  RunningHub hub(false, std::nullopt, {}, [&](const std::string& device, const JSONValue& value) {
    std::lock_guard lock(mutex);
    pulses.emplace_back(device, value);
  });
  auto session = hub.pairDevice("dev-1", "iPad");
  // An empty pulse body is accepted and reported as an empty object.
  EXPECT_EQ(hub.device("POST", "/api/pulse", "", session)->status, 202);
  EXPECT_EQ(hub.device("POST", "/api/pulse", R"({"ring":true})", session)->status, 202);
  {
    std::lock_guard lock(mutex);
    // Both pulses are already recorded when the 202 replies arrive.
    ASSERT_EQ(pulses.size(), 2u);
    EXPECT_EQ(pulses[0], std::make_pair(std::string("dev-1"), JSONValue(JSONValue::Object{})));
    EXPECT_EQ(pulses[1].second, JSONValue(JSONValue::Object{{"ring", JSONValue(true)}}));
  }
  EXPECT_EQ(hub.device("POST", "/api/foreground", R"({"widgetId":"w1"})", session)->status, 200);
  EXPECT_EQ(hub.server.currentOpenWidgets(), (std::map<std::string, std::string>{{"dev-1", "w1"}}));
  // A widgetId that is not a string still gets 200, but clears the device's foreground entry.
  EXPECT_EQ(hub.device("POST", "/api/foreground", R"({"widgetId":7})", session)->status, 200);
  EXPECT_TRUE(hub.server.currentOpenWidgets().empty());
}

}  // namespace
}  // namespace dovel::test
