// A device's own client against a real hub over TLS: pairing, then every
// device call with the session token, seen from both sides.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "support/Eventually.hpp"
#include "support/JSONLiteral.hpp"
#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

namespace fs = std::filesystem;

// Only an HTTP-kind client error yields a status; transport and other failures give 0, so a test
// expecting 401 or 404 also fails when the call never reached the hub.
int statusOf(const ClientFailure& failure) {
  auto* client = std::get_if<DovelClientError>(&failure);
  return client && client->kind == DovelClientError::Kind::http ? client->status : 0;
}

template <class T>
int statusOf(const ClientResult<T>& result) {
  // Success maps to 200, so a single EXPECT_EQ covers both passing and failing calls.
  return result ? 200 : statusOf(result.error());
}

// A failed call shows up as a marker string in the comparison instead of dereferencing an empty
// result.
std::string textOr(const ClientResult<std::string>& result) { return result ? *result : "(failed)"; }

class DeviceCallsEndToEndTest : public ::testing::Test {
 protected:
  // The two callbacks record invoked action ids and received pulses; they are guarded by mutex_
  // because the tests wait for them with eventually instead of reading them straight away.
  DeviceCallsEndToEndTest()
      : hub_(
            true, RunningHub::selfSignedCredential(),
            [this](const std::string& actionId, const JSONValue&) {
              std::lock_guard lock(mutex_);
              actions_.push_back(actionId);
            },
            [this](const std::string& deviceId, const JSONValue& body) {
              std::lock_guard lock(mutex_);
              pulses_.emplace_back(deviceId, body);
            }) {}

  void SetUp() override {
    ASSERT_TRUE(hub_.running());
    // Every test starts with one device, dev-1, paired through the hub's pairing token; its
    // session token is kept for device().
    auto paired = hub_.deviceClient(std::nullopt).pair(PairRequest{hub_.pairingToken(), "dev-1", "Desk iPad", "ipad"});
    ASSERT_TRUE(paired) << friendlyErrorMessage(paired.error());
    EXPECT_EQ(paired->macName, "Test Mac");
    session_ = paired->sessionToken;
  }

  // A fresh client is built for each call, always carrying the session from SetUp.
  DovelClient device() const { return hub_.deviceClient(session_); }

  std::string publish(const std::string& name, const std::string& html, std::optional<WidgetIcon> icon = {}) {
    PublishWidgetArgs args;
    args.name = name;
    args.html = html;
    args.icon = std::move(icon);
    auto published = hub_.adminClient().publishWidget(args);
    EXPECT_TRUE(published) << friendlyErrorMessage(published.error());
    // On failure this returns an empty id, so later calls in the test fail on their own assertions
    // instead of crashing.
    return published ? published->id : std::string();
  }

  // mutex_ and the two vectors are declared before hub_, so they are built before the hub whose
  // callbacks use them and destroyed after it.
  std::mutex mutex_;
  std::vector<std::string> actions_;
  std::vector<std::pair<std::string, JSONValue>> pulses_;
  RunningHub hub_;
  std::string session_;
};

TEST_F(DeviceCallsEndToEndTest, PairingUsesUpTheTokenAndOnlyTheSessionOpensTheRoutes) {
  // A pairing attempt with a token the hub did not issue is refused with 401 and leaves dev-1 as
  // the paired device.
  auto again = hub_.deviceClient(std::nullopt).pair(PairRequest{"not-the-token", "dev-2", "Phone", "iphone"});
  ASSERT_FALSE(again);
  EXPECT_EQ(statusOf(again.error()), 401);
  // Device routes need a session: both no token and an unknown token give 401, while the real
  // session gives 200.
  EXPECT_EQ(statusOf(hub_.deviceClient(std::nullopt).widgetList()), 401);
  EXPECT_EQ(statusOf(hub_.deviceClient("wrong").widgetList()), 401);
  EXPECT_EQ(statusOf(device().widgetList()), 200);
  auto status = hub_.adminClient().pairStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->paired);
  EXPECT_EQ(status->deviceName, "Desk iPad");
}

TEST_F(DeviceCallsEndToEndTest, ReadsWidgetsDocumentsIconsAndData) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
  // The icon goes up base64-encoded with kind png; the listing then reports it by the SHA-256 hex
  // of the raw bytes, while widgetIcon returns the bytes themselves.
  const auto clock = publish("Clock", "<p>tick — ok</p>", WidgetIcon{WidgetIcon::Kind::png, base64EncodedString(png)});
  const auto plain = publish("Plain", "<p>plain</p>");

  auto list = device().widgetList();
  ASSERT_TRUE(list) << friendlyErrorMessage(list.error());
  ASSERT_EQ(list->widgets.size(), 2u);
  EXPECT_EQ(list->widgets[0].name, "Clock");
  ASSERT_TRUE(list->widgets[0].icon);
  EXPECT_EQ(list->widgets[0].icon->value, sha256Hex(png));

  EXPECT_EQ(textOr(device().widgetHTML(clock)), "<p>tick — ok</p>");
  auto icon = device().widgetIcon(clock);
  ASSERT_TRUE(icon) << friendlyErrorMessage(icon.error());
  EXPECT_EQ(*icon, png);
  // A widget published without an icon answers 404 for its icon.
  EXPECT_EQ(statusOf(device().widgetIcon(plain)), 404);
  EXPECT_EQ(statusOf(device().widgetHTML("no-such-widget")), 404);

  // Before any push a widget has no data, so the device read is 404 until pushDataAdmin stores a
  // value.
  EXPECT_EQ(statusOf(device().data(clock)), 404);
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(clock, json(R"({"t":1})")));
  auto envelope = device().data(clock);
  ASSERT_TRUE(envelope) << friendlyErrorMessage(envelope.error());
  EXPECT_EQ(envelope->widgetId, clock);
  EXPECT_EQ(envelope->data, json(R"({"t":1})"));

  // The write token pushes through the device listener too; a session does not.
  EXPECT_EQ(statusOf(device().pushData(clock, JSONValue(2), session_)), 401);
  ASSERT_TRUE(device().pushData(clock, JSONValue(2), kWriteToken));
  EXPECT_EQ(device().data(clock)->data, JSONValue(2));
}

TEST_F(DeviceCallsEndToEndTest, ManagesTheActiveWidgetNameTintOrderAndDeletion) {
  const auto a = publish("A", "<p>a</p>");
  const auto b = publish("B", "<p>b</p>");

  ASSERT_TRUE(device().setActiveFromPhone(b));
  auto active = device().activeWidget();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->id, b);
  EXPECT_EQ(device().widgetList()->activeWidgetId, b);
  EXPECT_EQ(statusOf(device().setActiveFromPhone("no-such-widget")), 404);

  // The name is trimmed, so "  Kitchen iPad\n" is stored as "Kitchen iPad"; a name that is only
  // whitespace is refused with 400.
  ASSERT_TRUE(device().renameDevice("  Kitchen iPad\n"));
  EXPECT_EQ(hub_.pairing->record(session_)->deviceName, "Kitchen iPad");
  EXPECT_EQ(statusOf(device().renameDevice(" ")), 400);

  auto relay = device().relayInfo();
  ASSERT_TRUE(relay);
  EXPECT_FALSE(relay->enabled);

  ASSERT_TRUE(device().setBirdColor(2));
  EXPECT_EQ(device().activeWidget()->birdIndex, 2);
  // Index 2 is accepted and shows in activeWidget, while 99 is refused with 400.
  EXPECT_EQ(statusOf(device().setBirdColor(99)), 400);

  // The order given is the listing order: b was published second but comes first afterwards.
  ASSERT_TRUE(device().setWidgetOrder({b, a}));
  auto list = device().widgetList();
  ASSERT_EQ(list->widgets.size(), 2u);
  EXPECT_EQ(list->widgets[0].id, b);

  ASSERT_TRUE(device().deleteWidgetLAN(a));
  EXPECT_EQ(device().widgetList()->widgets.size(), 1u);
  EXPECT_EQ(statusOf(device().widgetHTML(a)), 404);
}

TEST_F(DeviceCallsEndToEndTest, ListsVersionsAndReverts) {
  const auto w = publish("W", "<p>one</p>");
  UpdateWidgetArgs update;
  update.id = w;
  update.html = "<p>two</p>";
  update.note = "second";
  // Publishing creates version 1; this update adds version 2, carrying the note.
  ASSERT_TRUE(hub_.adminClient().updateWidget(update));

  auto versions = device().widgetVersions(w);
  ASSERT_TRUE(versions) << friendlyErrorMessage(versions.error());
  ASSERT_EQ(versions->versions.size(), 2u);
  bool secondIsCurrent = false;
  for (const auto& version : versions->versions) {
    // Only the version 2 entry sets the flag, so it ends true only if that entry is current and
    // kept its note.
    if (version.version == 2) secondIsCurrent = version.isCurrent && version.note == "second";
  }
  EXPECT_TRUE(secondIsCurrent);

  ASSERT_TRUE(device().revertWidget(w, 1));
  EXPECT_EQ(textOr(device().widgetHTML(w)), "<p>one</p>");
  // Reverting to a version that does not exist answers 404.
  EXPECT_EQ(statusOf(device().revertWidget(w, 42)), 404);
}

TEST_F(DeviceCallsEndToEndTest, RecordStoreCallsRoundTripAndMatchTheAdministrationView) {
  const auto w = publish("Notes", "<p></p>");
  auto first = device().storePut(w, "notes", json(R"({"text":"milk"})"));
  ASSERT_TRUE(first) << friendlyErrorMessage(first.error());
  auto second = device().storePut(w, "notes", json(R"({"text":"eggs"})"));
  ASSERT_TRUE(second);
  // Each put creates a new record with its own id, even in the same collection.
  EXPECT_NE(first->id, second->id);

  auto replaced = device().storeUpdate(w, "notes", first->id, json(R"({"text":"oat milk"})"));
  ASSERT_TRUE(replaced) << friendlyErrorMessage(replaced.error());
  // An update replaces the body but keeps the record's id.
  EXPECT_EQ(replaced->id, first->id);

  StoreQuery query;
  query.limit = 10;
  auto read = device().storeQuery(w, "notes", query);
  ASSERT_TRUE(read) << friendlyErrorMessage(read.error());
  ASSERT_EQ(read->result.records.size(), 2u);
  EXPECT_FALSE(read->more);
  for (const auto& record : read->result.records) {
    // The updated record must carry the new body and the other one its original, showing the
    // update touched only one record.
    EXPECT_EQ(record.body, json(record.id == first->id ? R"({"text":"oat milk"})" : R"({"text":"eggs"})"));
  }

  StoreQueryArgs adminQuery;
  adminQuery.id = w;
  adminQuery.collection = "notes";
  // The admin query sees the same two records the device wrote.
  EXPECT_EQ(hub_.adminClient().storeQueryAdmin(adminQuery)->result.records.size(), 2u);

  // Deleting is counted: the first delete of an id reports 1 and a repeat reports 0; clear then
  // reports the one record that is left.
  EXPECT_EQ(device().storeDeleteRecord(w, "notes", second->id)->deleted, 1);
  EXPECT_EQ(device().storeDeleteRecord(w, "notes", second->id)->deleted, 0);
  EXPECT_EQ(device().storeClear(w, "notes")->deleted, 1);
  EXPECT_TRUE(device().storeQuery(w, "notes")->result.records.empty());
  EXPECT_EQ(statusOf(hub_.deviceClient("wrong").storeQuery(w, "notes")), 401);
}

// Answers wrap what callers sent (a record answer three levels deep): a
// value as deep as the hub accepts must read back through every answer.
TEST_F(DeviceCallsEndToEndTest, ValuesAsDeepAsTheHubAcceptsReadBack) {
  const auto w = publish("Deep", "<p></p>");
  // kMaxValueNesting opening brackets followed by as many closing ones give empty arrays nested
  // exactly to the limit.
  const auto deep = json(std::string(kMaxValueNesting, '[') + std::string(kMaxValueNesting, ']'));
  ASSERT_TRUE(hub_.adminClient().pushDataAdmin(w, deep));
  auto envelope = device().data(w);
  ASSERT_TRUE(envelope) << friendlyErrorMessage(envelope.error());
  EXPECT_EQ(envelope->data, deep);

  ASSERT_TRUE(device().storePut(w, "log", deep));
  // A second, shallow record makes the query answer hold the deep value next to another one.
  ASSERT_TRUE(device().storePut(w, "log", json(R"({"n":100000})")));
  auto read = device().storeQuery(w, "log");
  ASSERT_TRUE(read) << friendlyErrorMessage(read.error());
  ASSERT_EQ(read->result.records.size(), 2u);
  StoreQueryArgs adminQuery;
  adminQuery.id = w;
  adminQuery.collection = "log";
  auto adminRead = hub_.adminClient().storeQueryAdmin(adminQuery);
  ASSERT_TRUE(adminRead) << friendlyErrorMessage(adminRead.error());
  EXPECT_EQ(adminRead->result.records.size(), 2u);
  // One level more than the hub accepts is refused at the door.
  JSONValue deeper = deep;
  deeper = JSONValue(JSONValue::Array{deeper});
  EXPECT_EQ(statusOf(device().storePut(w, "log", deeper)), 422);
}

TEST_F(DeviceCallsEndToEndTest, ActionsRunWhenOnScreenAndConsentedAndAreRefusedOtherwise) {
  const auto out = hub_.folder.path() / "out";
  const auto script = hub_.folder.path() / "act.sh";
  // The script writes the DOVEL_ARGS environment value into the out file; owner_all makes it
  // executable.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$DOVEL_ARGS\" > '" << out.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);

  const auto w = publish("Buttons", "<button></button>");
  RegisterActionArgs action;
  action.widgetId = w;
  action.actionId = "go";
  action.capability = WidgetCapability::runScript(script.string());
  action.argKeys = std::vector<std::string>{"city"};
  ASSERT_TRUE(hub_.adminClient().registerAction(action));
  const auto args = json(R"({"city":"Bern"})");

  // The refusals follow a fixed order: another widget on screen gives 409, then on screen an
  // unknown action gives 404 and a known one without consent gives 403.
  ASSERT_TRUE(device().reportForeground(std::string("another")));
  EXPECT_EQ(statusOf(device().invokeAction(w, "go", args)), 409);
  ASSERT_TRUE(device().reportForeground(w));
  EXPECT_EQ(statusOf(device().invokeAction(w, "nope", args)), 404);
  EXPECT_EQ(statusOf(device().invokeAction(w, "go", args)), 403);

  EXPECT_TRUE(hub_.store->approveConsent(w, hub_.store->declaredActions(w)));  // the person allows it
  // After consent, an argument key that is not among the registered argKeys (town instead of city)
  // is refused with 422.
  EXPECT_EQ(statusOf(device().invokeAction(w, "go", json(R"({"town":"Bern"})"))), 422);
  ASSERT_TRUE(device().invokeAction(w, "go", args));
  // The script runs asynchronously, so the out file is polled until it holds exactly the arguments
  // that were passed.
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), {}) == R"({"city":"Bern"})";
  }));
  // An immediate second call is refused with 429.
  EXPECT_EQ(statusOf(device().invokeAction(w, "go", args)), 429);
  std::lock_guard lock(mutex_);
  // Only the invocation that was accepted reached the action callback.
  EXPECT_EQ(actions_, std::vector<std::string>{"go"});
}

TEST_F(DeviceCallsEndToEndTest, PulseReachesTheApplicationAndUnpairEndsTheSession) {
  ASSERT_TRUE(device().sendPulse(json(R"({"battery":0.5})")));
  // The pulse reaches the callback asynchronously, so the test polls until it arrives, then checks
  // under the lock that it is tagged with the paired device's id.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex_);
    return pulses_.size() == 1;
  }));
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(pulses_.size(), 1u);
    EXPECT_EQ(pulses_[0].first, "dev-1");
  }

  // After unpairing, the old session opens nothing: device calls, including a second unpair, give
  // 401, and the admin status shows no paired device.
  ASSERT_TRUE(device().unpairFromMac());
  EXPECT_EQ(statusOf(device().widgetList()), 401);
  EXPECT_EQ(statusOf(device().unpairFromMac()), 401);
  EXPECT_FALSE(hub_.adminClient().pairStatus()->paired);
}

}  // namespace
}  // namespace dovel::test
