#include <gtest/gtest.h>

#include <fstream>

#include "support/Eventually.hpp"
#include "support/HubRefusal.hpp"
#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

namespace fs = std::filesystem;

ActionDefinition scriptAction(std::string id, const fs::path& script,
                              std::optional<std::vector<std::string>> argKeys = std::nullopt) {
  ActionDefinition action;
  action.actionId = std::move(id);
  action.capability = WidgetCapability::runScript(script.string());
  action.argKeys = std::move(argKeys);
  return action;
}

class ActionRouteTest : public ::testing::Test {
 protected:
  ActionRouteTest()
      : hub_(false, std::nullopt, [this](const std::string& actionId, const JSONValue& args) {
          std::lock_guard lock(mutex_);
          ran_.emplace_back(actionId, args);
        }) {}

  void SetUp() override {
    session_ = hub_.pairDevice("dev-1", "iPad");
    script_ = hub_.folder.path() / "act.sh";
    std::ofstream(script_) << "#!/bin/sh\nprintf '%s' \"$DOVEL_ARGS\" > '" << (hub_.folder.path() / "out").string()
                           << "'\n";
    fs::permissions(script_, fs::perms::owner_all);
  }

  std::string widgetWith(const ActionDefinition& action, bool consented) {
    auto id = *hub_.store->publish("W", "<p></p>");
    EXPECT_TRUE(hub_.store->setActions(id, {action}));
    if (consented) {
      EXPECT_TRUE(hub_.store->approveConsent(id, hub_.store->declaredActions(id)));
    }
    return id;
  }

  int post(const std::string& target, std::optional<std::string> body = {}) {
    return hub_.device("POST", target, std::move(body), session_)->status;
  }

  std::mutex mutex_;
  std::vector<std::pair<std::string, JSONValue>> ran_;
  RunningHub hub_;
  std::string session_;
  fs::path script_;
};

TEST_F(ActionRouteTest, RefusalsComeInOrderAndTheBodyIsReadLast) {
  const auto w = widgetWith(scriptAction("go", script_), false);
  const std::string large(kRequestBodyLimit + 1, ' ');
  ::testing::internal::CaptureStderr();

  EXPECT_EQ(hub_.device("POST", "/api/action/" + w + "/go", {}, "wrong")->status, 401);
  // Another widget on screen comes first, even for an unknown action.
  EXPECT_EQ(post("/api/foreground", R"({"widgetId":"other"})"), 200);
  EXPECT_EQ(post("/api/action/" + w + "/nope"), 409);
  EXPECT_EQ(post("/api/foreground", R"({"widgetId":")" + w + R"("})"), 200);
  EXPECT_EQ(post("/api/action/" + w + "/nope", large), 404);
  // Known but not consented: refused without reading the oversized body.
  EXPECT_EQ(post("/api/action/" + w + "/go", large), 403);
  EXPECT_TRUE(hub_.store->approveConsent(w, hub_.store->declaredActions(w)));
  EXPECT_EQ(post("/api/action/" + w + "/go", large), 413);
  EXPECT_EQ(post("/api/action/" + w + "/go"), 202);
  EXPECT_EQ(post("/api/action/" + w + "/go"), 429);

  const auto log = ::testing::internal::GetCapturedStderr();
  const std::vector<std::string> lines = {
      "error: action: unauthorized (bad/absent session token)",
      "info: action POST widget=" + w + " id=nope",
      "error: action: widget " + w + " not on screen for device",
      "error: action: no 'nope' registered for " + w,
      "error: action: widget " + w + " not consented — refusing",
      "info: action ran → ran",
      "info: action ran → rateLimited",
  };
  std::size_t at = 0;
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    auto found = log.find("[com.doveldisplay/sse] " + line, at);
    ASSERT_NE(found, std::string::npos) << log;
    at = found;
  }
  EXPECT_EQ(log.find(session_), std::string::npos);
}

// Anyone may send refused actions as fast as a connection carries them: one
// line stands for the lot, with where they came from.
TEST_F(ActionRouteTest, RepeatedUnauthorizedActionsAreLoggedOnce) {
  const auto w = widgetWith(scriptAction("go", script_), true);
  const std::string refused =
      requestText("POST", "/api/action/" + w + "/go", {{"Authorization", "Bearer wrong"}}, std::string("{}"));
  std::string pipelined;
  for (int i = 0; i < 200; ++i) pipelined += refused;
  ::testing::internal::CaptureStderr();
  auto peer = TestConnection::open(hub_.ports.devicePort);
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->send(pipelined));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(peer->readResponse()->status, 401) << i;
  EXPECT_EQ(hub_.device("POST", "/api/action/" + w + "/go", {}, "wrong")->status, 401);
  const auto log = ::testing::internal::GetCapturedStderr();
  const std::string line = "action: unauthorized (bad/absent session token) from 127.0.0.1";
  const auto first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("unauthorized", first + line.size()), std::string::npos) << log;
}

TEST_F(ActionRouteTest, RunsWithArgumentsAndMapsRunnerResults) {
  const auto w = widgetWith(scriptAction("go", script_, std::vector<std::string>{"city"}), true);
  expectRefusal(hub_.device("POST", "/api/action/" + w + "/go", R"({"args":{"town":"Bern"}})", session_), 422,
                "args must be a JSON object with no keys but \"city\".");
  EXPECT_EQ(post("/api/action/" + w + "/go", R"({"args":{"city":"Bern"}})"), 202);
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(hub_.folder.path() / "out");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text == R"({"city":"Bern"})";
  }));
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(ran_.size(), 1u);
    EXPECT_EQ(ran_[0].first, "go");
  }

  const auto missing = widgetWith(scriptAction("go", hub_.folder.path() / "missing.sh"), true);
  EXPECT_EQ(post("/api/action/" + missing + "/go"), 500);
  // An empty or broken body runs with an empty object.
  const auto plain = widgetWith(scriptAction("go", script_), true);
  EXPECT_EQ(post("/api/action/" + plain + "/go", "not json"), 202);
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(hub_.folder.path() / "out");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text == "{}";
  }));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(ran_.size(), 2u);
}

// The gate checks consent before the body is read; a write-token holder who
// re-registers the action meanwhile withdraws consent, and the run must then
// be refused, not carried out.
TEST_F(ActionRouteTest, ConsentWithdrawnWhileTheBodyComesRefusesTheRun) {
  const auto w = widgetWith(scriptAction("go", script_), true);
  auto connection = TestConnection::open(hub_.ports.devicePort, hub_.tls);
  ASSERT_TRUE(connection);
  // "100 Continue" comes once the gate has passed, before the body is read.
  ASSERT_TRUE(connection->send("POST /api/action/" + w + "/go HTTP/1.1\r\nHost: hub\r\nAuthorization: Bearer " +
                               session_ + "\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n"));
  auto proceed = connection->readUntil("\r\n\r\n");
  ASSERT_TRUE(proceed);
  ASSERT_TRUE(proceed->starts_with("HTTP/1.1 100 Continue")) << *proceed;

  // The same script with another declaration is a change: consent goes.
  auto changed = scriptAction("go", script_, std::vector<std::string>{});
  ASSERT_TRUE(hub_.store->registerAction(w, changed));
  ASSERT_FALSE(hub_.store->isConsented(w));
  ASSERT_TRUE(connection->send("{}"));
  auto answer = connection->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(ran_.empty());
}

// An action stored before the hub refused a NUL in it never runs cut short
// at the NUL: its id is refused on the way in, naming it, as is one that is
// not UTF-8, and one whose capability holds one is refused as what it is,
// never as a fault of the hub.
TEST_F(ActionRouteTest, AnActionHoldingANULNeverRuns) {
  const auto named = widgetWith(scriptAction(std::string("go\0x", 4), script_), true);
  auto refused = hub_.device("POST", "/api/action/" + named + "/go%00x", {}, session_);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body,
            "actionId holds a NUL character (\\u0000), which no name, note, path or command can hold — remove it.\n");
  // By the same rule, an id that is not UTF-8, saying so.
  auto notText = hub_.device("POST", "/api/action/" + named + "/go%E9", {}, session_);
  ASSERT_TRUE(notText);
  EXPECT_EQ(notText->status, 400);
  EXPECT_EQ(notText->body,
            "actionId is not UTF-8 text, as every name, id, note, path and command the hub keeps must be — encode it "
            "as UTF-8 (é is %C3%A9 in a path, not %E9).\n");
  ActionDefinition cut = scriptAction("go", script_);
  cut.capability = WidgetCapability::runScript(script_.string() + std::string("\0junk", 5));
  auto neverRuns = hub_.device("POST", "/api/action/" + widgetWith(cut, true) + "/go", {}, session_);
  ASSERT_TRUE(neverRuns);
  EXPECT_EQ(neverRuns->status, 409);
  EXPECT_EQ(neverRuns->body,
            "This action never runs: what it runs holds a NUL character (\\u0000), which no program, path or command "
            "can hold — ask the widget's maker to register it again.\n");
  // The same script whole runs.
  EXPECT_EQ(post("/api/action/" + widgetWith(scriptAction("go", script_), true) + "/go"), 202);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(ran_.size(), 1u);
}

}  // namespace
}  // namespace dovel::test
