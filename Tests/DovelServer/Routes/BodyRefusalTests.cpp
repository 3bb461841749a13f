// Every route that reads a JSON body, on both listeners, says why it
// refuses one.
#include <gtest/gtest.h>

#include "support/HubRefusal.hpp"
#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

// A route that reads a JSON body, and who calls it.
struct BodyRoute {
  // Caller picks the credential send() attaches: admin goes to the administration listener,
  // session uses the token paired in SetUp, writeToken uses kWriteToken, and anyone reaches the
  // device port with no headers at all.
  enum class Caller { admin, session, writeToken, anyone };
  Caller caller;
  const char* method;
  const char* target;
  // Routes that do not keep the body answer 400 to the same bad bodies.
  bool keepsBody;  // the body is kept as it came (records, data): 422 for what is not JSON
};
using Caller = BodyRoute::Caller;

// Each test gets its own RunningHub. It is seeded with widget w1 and one notes record, and has a
// paired device session. That lets the PUT and data routes name existing targets, and lets
// refusals be checked against unchanged state afterwards.
class BodyRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // publishWithID fixes the id as "w1" so the route tables below can name it literally.
    ASSERT_TRUE(hub_.store->publishWithID("w1", "<p>records</p>"));
    // Adds a record to w1's notes collection so the store routes address a collection that already
    // holds data.
    ASSERT_EQ(hub_.admin("POST", "/admin/store/w1/notes", "1")->status, 200);
    // Token used whenever a route's caller is Caller::session.
    session_ = hub_.pairDevice("dev-1", "iPad");
  }

  std::optional<TestResponse> send(const BodyRoute& route, const std::string& body) {
    switch (route.caller) {
      case Caller::admin:
        return hub_.admin(route.method, route.target, body);
      case Caller::session:
        return hub_.device(route.method, route.target, body, session_);
      case Caller::writeToken:
        return hub_.device(route.method, route.target, body, kWriteToken);
      case Caller::anyone:
        return fetch(hub_.ports.devicePort, route.method, route.target, {}, body);
    }
    // Reached only if caller holds a value outside the four enumerators; it keeps every path
    // returning.
    return std::nullopt;
  }

  RunningHub hub_;
  std::string session_;
};

// Tries every bad body on every route: 17 routes by 5 bodies is 85 requests.
TEST_F(BodyRefusalTest, ABodyThatIsNotJSONIsRefusedSayingWhyOnEveryRoute) {
  const BodyRoute routes[] = {
      {Caller::admin, "POST", "/admin/publish", false},
      {Caller::admin, "POST", "/admin/update", false},
      {Caller::admin, "POST", "/admin/set-icon", false},
      {Caller::admin, "POST", "/admin/revert", false},
      {Caller::admin, "POST", "/admin/set-active", false},
      {Caller::admin, "POST", "/admin/delete", false},
      {Caller::admin, "POST", "/admin/register-action", false},
      {Caller::admin, "POST", "/admin/data/w1", true},
      {Caller::admin, "POST", "/admin/store/w1/notes", true},
      {Caller::admin, "PUT", "/admin/store/w1/notes/1", true},
      {Caller::anyone, "POST", "/pair", false},
      {Caller::session, "POST", "/api/rename", false},
      {Caller::session, "POST", "/api/widgets/order", false},
      {Caller::session, "POST", "/api/bird-color", false},
      {Caller::session, "POST", "/api/store/w1/notes", true},
      {Caller::session, "PUT", "/api/store/w1/notes/1", true},
      {Caller::writeToken, "POST", "/api/data/w1", true},
  };
  // Two bodies are not UTF-8, one inside a string value and one before the JSON starts. Two are
  // UTF-8 but not JSON: a bare word, and an object with a trailing comma. The empty body gets its
  // own reason.
  const struct {
    std::string body;
    std::string why;
  } bodies[] = {
      {"{\"name\":\"caf\xe9\"}", "The body is not UTF-8 text"},
      {"\xff\xfe{}", "The body is not UTF-8 text"},
      {"hello", "The body does not decode: the given data was not valid JSON"},
      {R"({"name":"x",})", "The body does not decode: the given data was not valid JSON"},
      {"", "The body is empty"},
  };
  for (const auto& route : routes) {
    for (const auto& bad : bodies) {
      // One loop covers every pair, so each failure is labelled with method, target and body.
      SCOPED_TRACE(std::string(route.method) + " " + route.target + " " + bad.body);
      // Expected status comes from keepsBody; the reason text is the same on both listeners.
      expectRefusal(send(route, bad.body), route.keepsBody ? 422 : 400, bad.why);
    }
  }
  // After 85 refusals the store still holds only w1, holds no data for it, and its notes list
  // contains no trace of the non-UTF-8 body.
  EXPECT_EQ(hub_.store->count(), 1u);
  EXPECT_FALSE(hub_.store->data("w1"));
  EXPECT_EQ(hub_.admin("GET", "/admin/store/w1/notes")->body.find("caf"), std::string::npos);
}

// JSON that is not the record a route reads: the answer names the member
// that is missing, of the wrong kind, or given twice (which a reader keeps
// only one of), and nothing changes.
TEST_F(BodyRefusalTest, ABodyOfTheWrongShapeIsRefusedNamingTheMember) {
  // Each case pairs one route with one body whose JSON parses but whose shape is wrong.
  const struct {
    BodyRoute route;
    std::string body;
    std::string why;
  } cases[] = {
      {{Caller::admin, "POST", "/admin/publish", false},
       R"({"name":"A","html":"x","name":"B"})",
       "The body gives \"name\" twice"},
      {{Caller::admin, "POST", "/admin/publish", false},
       R"({"name":5,"html":"x"})",
       "expected a string but found a number (at name)"},
      {{Caller::admin, "POST", "/admin/publish", false}, R"({"name":"x"})", "no value for required member \"html\""},
      {{Caller::admin, "POST", "/admin/publish"},
       R"({"name":"x","html":"y","actions":[{"actionId":"go","capability":{"type":"launch-app","app":"x","app":"y"}}]})",
       "The body gives \"actions[].capability.app\" twice"},
      {{Caller::admin, "POST", "/admin/update", false},
       R"({"id":"w1","html":"a","html":"b"})",
       "The body gives \"html\" twice"},
      {{Caller::admin, "POST", "/admin/revert", false},
       R"({"id":"w1","version":"1"})",
       "but found a string (at version)"},
      {{Caller::admin, "POST", "/admin/set-icon", false},
       R"({"id":"w1","icon":{"kind":"gif","value":"x"}})",
       "(at icon.kind)"},
      {{Caller::anyone, "POST", "/pair", false},
       R"({"pairingToken":"x","deviceId":"d"})",
       "no value for required member \"deviceName\""},
      {{Caller::session, "POST", "/api/rename", false},
       R"({"deviceName":"A","deviceName":"B"})",
       "The body gives \"deviceName\" twice"},
      {{Caller::session, "POST", "/api/widgets/order", false}, R"({"a":1})", "found an object"},
      {{Caller::session, "POST", "/api/bird-color", false}, R"({"index":"2"})", "(at index)"},
  };
  // Every case expects 400, including routes that keep their body, since the body is JSON.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route.method) + " " + c.route.target + " " + c.body);
    expectRefusal(send(c.route, c.body), 400, c.why);
  }
  // Nothing changed: still one widget, w1's html untouched despite the update attempt, and the
  // device name untouched despite the rename attempts.
  EXPECT_EQ(hub_.store->count(), 1u);
  EXPECT_EQ(*hub_.store->html("w1"), "<p>records</p>");
  EXPECT_EQ(hub_.pairing->record(session_)->deviceName, "iPad");
}

}  // namespace
}  // namespace dovel::test
