// One /control channel without a socket: its catch-up on acceptance and its
// authentication deadline.
#include <gtest/gtest.h>

#include <algorithm>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/Models/ControlAuth.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Channels/ControlChannel.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {
namespace {

// The widget of the last set-active message among `texts`.
std::optional<std::string> lastSetActive(const std::vector<std::string>& texts) {
  std::optional<std::string> last;
  for (const auto& text : texts) {
    auto message = decodeJSON<ControlMessage>(text);
    if (!message) continue;
    if (const auto* setActive = std::get_if<control::SetActiveWidget>(&*message)) last = setActive->id;
  }
  return last;
}

constexpr double kNow = 1000;

// The response that authenticates `deviceId` against the channel's challenge.
std::string answerTo(ControlChannel& channel, const std::string& deviceId, const std::string& session) {
  auto challenge = decodeJSON<ControlAuth>(**channel.tryNext());
  const auto nonce = std::get<controlauth::Challenge>(*challenge).nonce;
  return *encodeJSON(ControlAuth{controlauth::Response{deviceId, DovelCrypto::challengeResponse(session, nonce)}});
}

// A device that connects while the active widget changes must end up on the
// new widget: the change is either in what the channel reads to catch up or
// queued behind it, never lost in between. Here the change lands just after
// the channel has read the device's widget, as a set-active could from
// another thread.
TEST(ControlChannelCatchUp, AChangeRightAfterTheCatchUpReadIsNotLost) {
  auto store = std::make_shared<HubStore>(std::nullopt);
  auto pairing = std::make_shared<PairingService>("hub", "write-token", std::nullopt, [] { return kNow; });
  auto broadcaster = std::make_shared<ControlBroadcaster>();
  // The event pump's job, done at once.
  store->setOnChange([&](const ControlMessage& message, const std::optional<std::string>& device) {
    if (device)
      broadcaster->send(message, *device);
    else
      broadcaster->broadcast(message);
  });
  const auto first = *store->publish("A", "a");
  const auto second = *store->publish("B", "b");
  const auto session =
      pairing->pair(PairRequest{pairing->currentPairingToken(kNow), "dev", "iPad", std::nullopt}, kNow);
  ASSERT_TRUE(session);

  auto readThenChange = [&](const std::string& deviceId) {
    auto shown = store->ensureActive(deviceId);
    EXPECT_TRUE(store->setActive(second));
    return shown;
  };
  ControlChannel channel(pairing, readThenChange, broadcaster, [] { return kNow; });
  channel.received(answerTo(channel, "dev", session->sessionToken), false);
  std::vector<std::string> sent;
  while (auto text = channel.tryNext()) sent.push_back(**text);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), R"({"type":"accepted"})");
  EXPECT_NE(std::find(sent.begin(), sent.end(), R"({"type":"setActiveWidget","id":")" + first + R"("})"), sent.end());
  EXPECT_EQ(lastSetActive(sent), second);
}

// A socket that never answers the challenge is not kept: past the deadline
// the channel is finished, without an answer, and a late response counts
// for nothing. The kernel wakes the channel at the deadline it names.
TEST(ControlChannelDeadline, AChannelThatDoesNotAuthenticateInTimeEnds) {
  auto store = std::make_shared<HubStore>(std::nullopt);
  auto pairing = std::make_shared<PairingService>("hub", "write-token", std::nullopt, [] { return kNow; });
  auto broadcaster = std::make_shared<ControlBroadcaster>();
  const auto session =
      pairing->pair(PairRequest{pairing->currentPairingToken(kNow), "dev", "iPad", std::nullopt}, kNow);
  ASSERT_TRUE(session);
  auto clock = [] { return kNow; };

  auto activeWidgetFor = [store](const std::string& deviceId) { return store->ensureActive(deviceId); };
  ControlChannel patient(pairing, activeWidgetFor, broadcaster, clock, std::chrono::hours(1));
  ASSERT_TRUE(patient.wakeAt());
  EXPECT_GT(*patient.wakeAt(), ControlChannel::Clock::now() + std::chrono::minutes(59));
  // The connection goes a short grace after the deadline, whatever the peer does.
  EXPECT_EQ(patient.closeBy(), *patient.wakeAt() + ControlChannel::closingGrace);
  EXPECT_LE(ControlChannel::closingGrace, std::chrono::seconds(3));
  patient.received(answerTo(patient, "dev", session->sessionToken), false);
  EXPECT_EQ(*patient.tryNext().value(), R"({"type":"accepted"})");
  EXPECT_FALSE(patient.wakeAt());  // authenticated: no deadline any more
  EXPECT_FALSE(patient.closeBy());
  EXPECT_FALSE(patient.isFinished());

  ControlChannel late(pairing, activeWidgetFor, broadcaster, clock, std::chrono::seconds(0));
  const auto answer = answerTo(late, "dev", session->sessionToken);
  EXPECT_TRUE(late.isFinished());
  late.received(answer, false);
  EXPECT_EQ(late.tryNext(), std::nullopt);
  EXPECT_TRUE(late.isFinished());
  EXPECT_TRUE(broadcaster->connectedDeviceIds().size() == 1);  // the patient one only
}

}  // namespace
}  // namespace dovel
