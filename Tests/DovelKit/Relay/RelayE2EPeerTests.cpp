#include "DovelKit/Relay/RelayE2EPeer.hpp"

#include <gtest/gtest.h>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Relay/RelayE2EHandshake.hpp"
#include "support/FrameForge.hpp"

namespace dovel {
namespace {

using RelayE2E::Failure;
using RelayE2E::Frame;
using RelayE2E::FrameForge;
using RelayE2E::FrameType;

constexpr std::string_view hubId = "hub-1";
constexpr std::string_view token = "device-token";

// The device's half of a handshake, done by hand.
struct Device {
  std::string id = "device-1";
  RelayE2E::X25519KeyPair keys = RelayE2E::X25519KeyPair::generate();

  Bytes hello(std::string_view withToken = token, std::int64_t v = 1, std::optional<Bytes> pub = {},
              bool upperCaseMAC = false) const {
    Bytes pubA = keys.publicKey();
    std::string mac = RelayE2E::helloMAC(withToken, hubId, id, pubA);
    if (upperCaseMAC) {
      for (auto& c : mac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return bytesOf(encodeJSON(RelayE2E::Hello{v, id, base64EncodedString(pub.value_or(pubA)), mac}).value());
  }

  // Checks the reply as the device would and returns the device's keys.
  struct Session {
    RelayE2E::SessionId id{};
    RelayE2E::DirectionKeys keys;
  };
  Session accept(const Bytes& replyBytes) const {
    auto reply = decodeJSON<RelayE2E::Reply>(textOf(replyBytes)).value();
    Bytes sessionId = bytesFromBase64URL(reply.sessionId).value();
    Bytes pubB = bytesFromBase64(reply.pub).value();
    EXPECT_EQ(reply.v, 1);
    EXPECT_EQ(sessionId.size(), 16u);
    EXPECT_EQ(reply.mac, RelayE2E::replyMAC(token, hubId, id, pubB, keys.publicKey(), sessionId));
    Session session;
    std::copy(sessionId.begin(), sessionId.end(), session.id.begin());
    session.keys = RelayE2E::deriveKeys(keys.sharedSecret(pubB).value(), keys.publicKey(), pubB, hubId, id);
    return session;
  }
};

class RelayE2EPeerTest : public ::testing::Test {
 protected:
  // Every device whose id starts with "device" is paired, with `token`.
  static std::optional<std::string> tokenOf(std::string_view deviceId) {
    if (deviceId.starts_with("device")) return std::string(token);
    return std::nullopt;
  }

  RelayE2EPeer peer{std::string(hubId), tokenOf};
  Device device;

  Device::Session handshake(double now = 1000) {
    return device.accept(peer.completeHandshake(device.hello(), now).value());
  }

  static Bytes request(const Device::Session& s, std::uint64_t reqId, FrameType type = FrameType::req,
                       std::uint32_t counter = 0) {
    return FrameForge::seal(type, s.id, reqId, counter, RelayE2E::encodeReq("GET", "/active", {}, {}), s.keys.c2s)
        .encoded();
  }
};

TEST_F(RelayE2EPeerTest, HandshakeAndRequest) {
  EXPECT_EQ(RelayE2EPeer::deviceId(device.hello()), "device-1");
  auto session = handshake();
  EXPECT_EQ(peer.sessionCount(), 1u);
  auto opened = peer.openRequest(request(session, 1), 1001);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->reqId, 1u);
  EXPECT_EQ(opened->method, "GET");
  EXPECT_EQ(opened->path, "/active");
  EXPECT_EQ(opened->session->deviceId, "device-1");

  // The hub's answer opens with the device's s2c key, in order.
  RelayE2E::FrameParser parser;
  Bytes stream = opened->answer.head(200, {{"a", "b"}}).value();
  for (const Bytes& more : {opened->answer.chunk(bytesOf("body")).value(), opened->answer.fin().value()}) {
    stream.insert(stream.end(), more.begin(), more.end());
  }
  auto frames = parser.push(stream).value();
  ASSERT_EQ(frames.size(), 3u);
  auto head = Frame::decode(frames[0]).value();
  EXPECT_EQ(head.counter, 0u);
  EXPECT_EQ(RelayE2E::decodeHead(head.open(session.keys.s2c).value())->status, 200);
  EXPECT_EQ(Frame::decode(frames[1])->open(session.keys.s2c).value(), bytesOf("body"));
  EXPECT_EQ(Frame::decode(frames[2])->open(session.keys.s2c).value(), Bytes{});
}

// However an answer ends, its frames take each counter once, in order, and
// carry one head at most: a relay that saw two plaintexts under one nonce
// could forge every later frame of the session. Only a normal end carries a
// fin after the head, so the device tells a failed answer from a whole one.
// The steps are what the uplink does: h head, c chunk, f fin, x a failure
// (local, a cancel, a stop or a lost link all end the answer this way), each
// in any order it might come.
TEST_F(RelayE2EPeerTest, EveryEndingOfAnAnswerSealsEachCounterOnce) {
  struct Case {
    const char* ending;
    std::string steps;
    std::string sealed;  // the frame types that come out, in order
  };
  const std::vector<Case> cases = {
      {"whole", "hcf", "hcf"},
      {"streamed", "hcccf", "hcccf"},
      {"empty", "hf", "hf"},
      {"failure before the head", "x", "hf"},
      {"failure after the head", "hx", "h"},
      {"failure after some events", "hccx", "hcc"},
      {"a fin after a failure", "hcxf", "hc"},
      {"failure after the fin", "hcfx", "hcf"},
      {"failure twice", "hcxx", "hc"},
      {"a second head", "hchf", "hcf"},
      {"a chunk or fin before the head", "cfhf", "hf"},
      {"anything after the end", "hfhcf", "hf"},
  };
  auto session = handshake();
  std::uint64_t reqId = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    auto opened = peer.openRequest(request(session, ++reqId), 1000);
    ASSERT_TRUE(opened);
    auto& answer = opened->answer;
    Bytes stream;
    auto add = [&](const std::optional<Bytes>& frame) {
      if (frame) stream.insert(stream.end(), frame->begin(), frame->end());
    };
    for (char step : c.steps) {
      if (step == 'h') add(answer.head(200, {}));
      if (step == 'c') add(answer.chunk(bytesOf("piece")));
      if (step == 'f') add(answer.fin());
      if (step == 'x') {
        for (const auto& frame : answer.failure()) add(frame);
      }
    }
    RelayE2E::FrameParser parser;
    std::string types;
    std::uint32_t expected = 0;
    auto frames = parser.push(stream).value();
    for (const auto& bytes : frames) {
      auto frame = Frame::decode(bytes).value();
      EXPECT_EQ(frame.reqId, reqId);
      EXPECT_EQ(frame.counter, expected++);
      ASSERT_TRUE(frame.open(session.keys.s2c));
      types += "hcf"[static_cast<int>(frame.type) - 1];
    }
    EXPECT_EQ(types, c.sealed);
  }
}

// Every hello is checked before anything costly: what is not a hello at
// all is told apart from one that does not authenticate, and neither keeps
// a session.
TEST_F(RelayE2EPeerTest, RefusedHellos) {
  using Refusal = RelayE2EPeer::HelloRefusal;
  Bytes pubA = device.keys.publicKey();
  Bytes shortKey(pubA.begin(), pubA.end() - 1), longKey = pubA;
  longKey.push_back(0);
  Device stranger;
  stranger.id = "stranger";
  const std::vector<std::pair<Bytes, Refusal>> cases = {
      {device.hello(token, 2), Refusal::refused},
      {device.hello("wrong-token"), Refusal::refused},
      {device.hello(token, 1, shortKey), Refusal::refused},
      {device.hello(token, 1, longKey), Refusal::refused},
      {stranger.hello(), Refusal::refused},
      {bytesOf("{}"), Refusal::malformed},
      {bytesOf("not json"), Refusal::malformed},
  };
  for (const auto& [hello, refusal] : cases) {
    auto checked = peer.checkHello(hello);
    ASSERT_FALSE(checked) << textOf(hello);
    EXPECT_EQ(checked.error(), refusal) << textOf(hello);
  }
  EXPECT_EQ(peer.sessionCount(), 0u);
  auto upperCase = peer.checkHello(device.hello(token, 1, {}, true));
  ASSERT_TRUE(upperCase);
  EXPECT_EQ(upperCase->deviceId, device.id);
  EXPECT_EQ(peer.sessionCount(), 0u);  // checked, not yet completed
  EXPECT_TRUE(peer.completeHandshake(*upperCase, 1000));
  EXPECT_EQ(peer.sessionCount(), 1u);
}

TEST_F(RelayE2EPeerTest, KeepsAtMost32SessionsDroppingTheLeastRecentlyUsed) {
  std::vector<Device> devices(33);
  std::vector<Device::Session> sessions;
  for (int i = 0; i < 33; ++i) devices[i].id = "device-" + std::to_string(i);
  for (int i = 0; i < 32; ++i) {
    sessions.push_back(devices[i].accept(peer.completeHandshake(devices[i].hello(), 1000 + i).value()));
  }
  EXPECT_EQ(peer.sessionCount(), 32u);
  // Refreshing the oldest makes the second oldest the one to go.
  ASSERT_TRUE(peer.openRequest(request(sessions[0], 1), 1100));
  ASSERT_TRUE(peer.completeHandshake(devices[32].hello(), 1101));
  EXPECT_EQ(peer.sessionCount(), 32u);
  EXPECT_TRUE(peer.openRequest(request(sessions[0], 2), 1102));
  EXPECT_EQ(peer.openRequest(request(sessions[1], 1), 1102).error(), Failure::unknownSession);
  EXPECT_TRUE(peer.openRequest(request(sessions[2], 1), 1102));
}

// A relay that replays one device's genuine hello gets a reply each time,
// but the new sessions only ever take that device's own places.
TEST_F(RelayE2EPeerTest, ReplaysOfOneDevicesHelloEvictOnlyThatDevicesSessions) {
  Device other;
  other.id = "device-2";
  auto kept = other.accept(peer.completeHandshake(other.hello(), 1000).value());
  const Bytes hello = device.hello();
  std::vector<Device::Session> replayed;
  for (int i = 0; i < 40; ++i) replayed.push_back(device.accept(peer.completeHandshake(hello, 1001 + i).value()));
  EXPECT_EQ(peer.sessionCount(), 1 + RelayE2EPeer::maxSessionsPerDevice);
  EXPECT_TRUE(peer.openRequest(request(kept, 1), 1100));
  // The device keeps its newest sessions; its oldest went.
  EXPECT_TRUE(peer.openRequest(request(replayed.back(), 1), 1100));
  EXPECT_EQ(peer.openRequest(request(replayed.front(), 1), 1100).error(), Failure::unknownSession);
}

// Replays of genuine hellos make sessions nobody uses: when one must go, a
// session never used goes before one in use, whether the replays are of the
// device's own hello, past its own places, or of eight other devices'
// hellos, past the table's. The session in use stays however many come.
TEST_F(RelayE2EPeerTest, ASessionInUseOutlivesReplaysOfGenuineHellos) {
  std::vector<Device> others(8);
  for (std::size_t n = 0; n < others.size(); ++n) others[n].id = "device-other-" + std::to_string(n);
  std::vector<const Device*> eightOthers;
  for (const auto& other : others) eightOthers.push_back(&other);
  const std::vector<std::pair<std::string, std::vector<const Device*>>> cases{
      {"the device's own hello", {&device}},
      {"one hello of each of eight other devices", eightOthers},
  };
  for (const auto& [replays, replayed] : cases) {
    SCOPED_TRACE(replays);
    RelayE2EPeer fresh(std::string(hubId), tokenOf);
    const auto session = device.accept(fresh.completeHandshake(device.hello(), 1000).value());
    ASSERT_TRUE(fresh.openRequest(request(session, 1), 1001));
    double now = 1002;
    for (const auto* replaying : replayed) {
      const Bytes hello = replaying->hello();
      for (int n = 0; n < 10; ++n) ASSERT_TRUE(fresh.completeHandshake(hello, now++));
    }
    EXPECT_LE(fresh.sessionCount(), RelayE2EPeer::maxSessions);
    EXPECT_TRUE(fresh.openRequest(request(session, 2), now)) << "the session in use was pushed out";
  }
}

TEST_F(RelayE2EPeerTest, PrunesSessionsIdleOver600Seconds) {
  auto exactly = handshake(1000);
  Device other;
  other.id = "device-2";
  auto older = other.accept(peer.completeHandshake(other.hello(), 999.999).value());
  handshake(1600);
  EXPECT_EQ(peer.sessionCount(), 2u);
  EXPECT_TRUE(peer.openRequest(request(exactly, 1), 1600));
  EXPECT_EQ(peer.openRequest(request(older, 1), 1600).error(), Failure::unknownSession);
}

TEST_F(RelayE2EPeerTest, RefusedRequestFrames) {
  auto session = handshake();
  EXPECT_EQ(peer.openRequest(request(session, 1, FrameType::req, 1), 1000).error(), Failure::badFrame);
  EXPECT_EQ(peer.openRequest(request(session, 2, FrameType::head), 1000).error(), Failure::badFrame);
  Device::Session unknown = session;
  unknown.id[0] ^= 1;
  EXPECT_EQ(peer.openRequest(request(unknown, 3, FrameType::head), 1000).error(), Failure::unknownSession);
  EXPECT_EQ(peer.openRequest(Bytes(45, 1), 1000).error(), Failure::badFrame);
  EXPECT_EQ(peer.openRequest(request(session, 0), 1000).error(), Failure::replay);
  Bytes garbage = FrameForge::seal(FrameType::req, session.id, 4, 0, bytesOf("x"), session.keys.c2s).encoded();
  EXPECT_EQ(peer.openRequest(garbage, 1000).error(), Failure::badFrame);
}

TEST_F(RelayE2EPeerTest, ReplayedAndOldRequestIds) {
  auto session = handshake();
  for (std::uint64_t id = 1; id <= 2000; ++id) ASSERT_TRUE(peer.openRequest(request(session, id), 1000)) << id;
  EXPECT_EQ(peer.openRequest(request(session, 2000), 1000).error(), Failure::replay);
  EXPECT_EQ(peer.openRequest(request(session, 900), 1000).error(), Failure::replay);
  EXPECT_EQ(peer.openRequest(request(session, 1500), 1000).error(), Failure::replay);
}

// A forged frame must not use up the id of the genuine one that follows.
TEST_F(RelayE2EPeerTest, ForgedFrameDoesNotLockOutTheDevice) {
  auto session = handshake();
  Bytes forged = request(session, 1);
  forged.back() ^= 1;
  EXPECT_EQ(peer.openRequest(forged, 1000).error(), Failure::authFailed);
  EXPECT_TRUE(peer.openRequest(request(session, 1), 1000));
  EXPECT_EQ(peer.openRequest(request(session, 1), 1000).error(), Failure::replay);

  Bytes forgedEstablish = request(session, 2, FrameType::wsframe);
  forgedEstablish[40] ^= 1;
  EXPECT_EQ(peer.openControlEstablish(forgedEstablish, 1000).error(), Failure::authFailed);
  EXPECT_TRUE(peer.openControlEstablish(request(session, 2, FrameType::wsframe), 1000));
}

TEST_F(RelayE2EPeerTest, ControlChannel) {
  auto session = handshake();
  auto establish = FrameForge::seal(FrameType::wsframe, session.id, 5, 0, {}, session.keys.c2s).encoded();
  auto opened = peer.openControlEstablish(establish, 1000);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->reqId, 5u);
  EXPECT_EQ(peer.openControlEstablish(establish, 1000).error(), Failure::replay);
  EXPECT_EQ(peer.openRequest(request(session, 5), 1000).error(), Failure::replay);
  EXPECT_EQ(peer.openControlEstablish(request(session, 6, FrameType::wsframe, 1), 1000).error(), Failure::badFrame);

  // The device's later frames, in order from 1; a refused one moves nothing.
  auto message = [&](std::uint64_t reqId, std::uint32_t counter, FrameType type = FrameType::wsframe) {
    return FrameForge::seal(type, session.id, reqId, counter, bytesOf("{}"), session.keys.c2s).encoded();
  };
  auto& inbound = opened->inbound;
  const auto control = {FrameType::wsframe};
  EXPECT_EQ(inbound.open(message(5, 1), control).value().plaintext, bytesOf("{}"));
  EXPECT_EQ(inbound.open(message(5, 1), control).error(), Failure::counterGap);
  EXPECT_EQ(inbound.open(message(5, 3), control).error(), Failure::counterGap);
  EXPECT_EQ(inbound.open(message(6, 2), control).error(), Failure::badFrame);
  EXPECT_EQ(inbound.open(message(5, 2, FrameType::chunk), control).error(), Failure::badFrame);
  Bytes tampered = message(5, 2);
  tampered[35] ^= 1;
  EXPECT_EQ(inbound.open(tampered, control).error(), Failure::authFailed);
  EXPECT_EQ(inbound.open(message(5, 2), control).value().counter, 2u);

  // The hub's frames on the channel count up from 0.
  for (std::uint32_t counter : {0u, 1u}) {
    auto frame = opened->outbound.seal(FrameType::wsframe, bytesOf("hi")).value();
    EXPECT_EQ(frame.counter, counter);
    EXPECT_EQ(frame.open(session.keys.s2c).value(), bytesOf("hi"));
  }
}

}  // namespace
}  // namespace dovel
