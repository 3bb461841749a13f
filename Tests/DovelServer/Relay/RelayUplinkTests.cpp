#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/ControlAuth.hpp"
#include "DovelKit/Net/DataStreamClient.hpp"
#include "DovelKit/Net/DovelClientError.hpp"
#include "DovelKit/Net/HttpRelayE2ETransport.hpp"
#include "DovelKit/Net/WebSocketTransport.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Relay/RelayControlFramer.hpp"
#include "DovelKit/Relay/RelayE2EFrame.hpp"
#include "DovelKit/Relay/RelayE2EHandshake.hpp"
#include "DovelKit/Relay/RelayE2EMessages.hpp"
#include "DovelKit/Relay/RelayE2ESession.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "DovelServer/Relay/RelayUplink.hpp"
#include "TestRelay.hpp"
#include "support/ClientSockets.hpp"
#include "support/Eventually.hpp"
#include "support/FrameForge.hpp"
#include "support/RunningHub.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

using namespace std::chrono_literals;

const std::string kSecret = "uplink-test-secret-0123456789abcdefghijklmn";

struct HarnessSetup {
  RelayUplinkTiming timing;
  std::string secret = kSecret;
  int localPort = 1;
  std::optional<std::string> hubFingerprint;
  RelayUplink::TokenForDevice tokenForDevice = [](std::string_view) { return std::nullopt; };
  RelayUplink::DeviceSeen deviceSeen;
  RelayAnswerBudget::Limits answerLimits;
  RelayUplink::FreedMemory onFreedMemory;
};

// An uplink to a test relay, its waits recorded instead of slept.
class UplinkHarness {
 public:
  explicit UplinkHarness(TestRelay& relay, HarnessSetup setup = {}) : relay_(relay) {
    RelayUplinkTiming timing = std::move(setup.timing);
    timing.sleep = [this](std::chrono::nanoseconds wait, std::stop_token) {
      {
        std::lock_guard lock(mutex_);
        waits_.push_back(wait);
      }
      std::this_thread::sleep_for(2ms);
    };
    auto made = RelayUplink::create(
        relay.baseURL(), std::move(setup.secret), setup.localPort, std::move(setup.hubFingerprint),
        {std::move(setup.tokenForDevice), std::move(setup.deviceSeen)},
        [this](bool connected) {
          std::lock_guard lock(mutex_);
          changes_.push_back(connected);
        },
        timing, setup.answerLimits, std::move(setup.onFreedMemory));
    EXPECT_TRUE(made);
    uplink_ = std::move(*made);
    loop_ = std::jthread([this](std::stop_token stop) { uplink_->connectLoop(stop); });
  }
  ~UplinkHarness() { stop(); }

  void stop() {
    if (!loop_.joinable()) return;
    loop_.request_stop();
    loop_.join();
  }
  std::vector<std::chrono::nanoseconds> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  std::vector<bool> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  bool connected() {
    auto seen = changes();
    return !seen.empty() && seen.back();
  }
  RelayUplink& uplink() { return *uplink_; }
  // Waits until the hub has sent `text` as one message.
  bool hubSent(const std::string& text) {
    return eventually([&] {
      auto sent = relay_.fromHub();
      return std::find(sent.begin(), sent.end(), text) != sent.end();
    });
  }

 private:
  TestRelay& relay_;
  std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> waits_;
  std::vector<bool> changes_;
  std::unique_ptr<RelayUplink> uplink_;
  std::jthread loop_;
};

TEST(RelayUplink, NormalisesTheRelayAddressAndRefusesPlainLinksAwayFromLoopback) {
  EXPECT_EQ(RelayUplink::normalizedURL("https://relay.example.com:8443/some/path"),
            "wss://relay.example.com:8443/uplink");
  EXPECT_EQ(RelayUplink::normalizedURL("http://127.0.0.1:9000/x?hub=1"), "ws://127.0.0.1:9000/uplink?hub=1");
  EXPECT_EQ(RelayUplink::normalizedURL("ftp://relay.example.com"), "wss://relay.example.com/uplink");

  const RelayUplink::PairedDevices noDevices;
  EXPECT_TRUE(RelayUplink::create("https://relay.example.com", kSecret, 8443, std::nullopt, noDevices));
  auto plain = RelayUplink::create("http://relay.example.com", kSecret, 8443, std::nullopt, noDevices);
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().find("wss"), std::string::npos);
}

// An establish time-out of zero would leave the sweep of overdue opens no
// wait between its rounds; the shortest real one is taken.
TEST(RelayUplink, AnEstablishTimeOutOfZeroIsRefused) {
  const RelayUplink::PairedDevices noDevices;
  for (auto timeout : {0ms, -1ms}) {
    auto made = RelayUplink::create("wss://relay.example.com", kSecret, 8443, std::nullopt, noDevices, {},
                                    {.establishTimeout = timeout});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "the relay's establish time-out must be longer than zero");
  }
  EXPECT_TRUE(RelayUplink::create("wss://relay.example.com", kSecret, 8443, std::nullopt, noDevices, {},
                                  {.establishTimeout = 1ms}));
}

TEST(RelayUplink, HubIdIsTheHexDigestOfTheSecret) {
  auto id = RelayUplink::relayHubId(kSecret);
  EXPECT_EQ(id.size(), 64u);
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  EXPECT_NE(RelayUplink::relayHubId("Secret"), RelayUplink::relayHubId("secret"));
  EXPECT_EQ(RelayUplink::relayHubId("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RelayUplink, BacksOffExponentiallyUpToThirtySecondsWithoutAGreeting) {
  TestRelay relay(kSecret, {.greet = false, .dropAtOnce = true});
  UplinkHarness harness(relay);
  ASSERT_TRUE(eventually([&] { return harness.waits().size() >= 7; }));
  harness.stop();
  auto waits = harness.waits();
  waits.resize(7);
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
  // Never up, so never a change to report.
  EXPECT_EQ(harness.changes(), std::vector<bool>{});
  EXPECT_GE(relay.uplinkConnections(), 7);
}

TEST(RelayUplink, AGreetingResetsTheBackOffAndAWrongSecretIsRefused) {
  TestRelay relay(kSecret);
  UplinkHarness harness(relay);
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  for (int drop = 1; drop <= 3; ++drop) {
    relay.dropUplink();
    ASSERT_TRUE(
        eventually([&] { return harness.waits().size() == static_cast<std::size_t>(drop) && harness.connected(); }));
  }
  EXPECT_EQ(harness.waits(), (std::vector<std::chrono::nanoseconds>{1s, 1s, 1s}));
  harness.stop();

  TestRelay strict("another-secret");
  UplinkHarness refused(strict);
  ASSERT_TRUE(eventually([&] { return refused.waits().size() >= 2; }));
  EXPECT_GE(strict.refusedUplinks(), 2);
  EXPECT_EQ(refused.waits()[1], 2s);
}

// Only the first greeting of a connection is a change.
TEST(RelayUplink, ReportsTheConnectionOnlyWhenItChanges) {
  TestRelay relay(kSecret);
  UplinkHarness harness(relay);
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  for (int hello = 0; hello < 100; ++hello) relay.sendToHub(R"({"t":"hello"})");
  // Frames are handled in order: once this is answered, every hello was seen.
  relay.sendToHub(R"({"t":"req","id":1,"path":"/x"})");
  ASSERT_TRUE(harness.hubSent(R"({"t":"end","id":1})"));
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true}));
  relay.dropUplink();
  ASSERT_TRUE(eventually([&] { return harness.changes().size() >= 3; }));
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true, false, true}));
}

TEST(RelayUplink, StoppingClosesTheLinkWithGoingAway) {
  TestRelay relay(kSecret);
  UplinkHarness harness(relay);
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  harness.stop();
  EXPECT_TRUE(eventually([&] { return relay.lastHubCloseCode() == 1001; }));
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(harness.waits().empty());
}

TEST(RelayUplink, RefusesWhatItCannotServeAndStaysUp) {
  TestRelay relay(kSecret);
  UplinkHarness harness(relay);
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));

  relay.sendToHub("not json");
  relay.sendToHub("{}");
  relay.sendToHub(R"({"t":"cancel"})");
  relay.sendToHub(R"({"t":"cancel","id":99})");
  struct Case {
    std::string frame;
    std::vector<std::string> answer;
  };
  const std::vector<Case> cases = {
      {R"({"t":"req","id":5,"path":"/e2e/"})",
       {R"({"t":"head","id":5,"headers":{},"status":426})", R"({"t":"end","id":5})"}},
      {R"({"t":"req","id":6,"path":"/E2E"})", {R"({"t":"head","id":6,"headers":{},"status":426})"}},
      {R"({"t":"req","id":7})", {R"({"t":"head","id":7,"headers":{},"status":426})"}},
      {R"({"t":"req","id":8,"path":"/e2e/handshake","body":"e30"})",
       {R"({"t":"head","id":8,"headers":{},"status":400})"}},
      {R"({"t":"req","id":9,"path":"/e2e/handshake","body":"eyJ2IjoxfQ=="})",
       {R"({"t":"head","id":9,"headers":{},"status":400})"}},
      {R"({"t":"req","id":10,"path":"/e2e","body":"AAAA"})", {R"({"t":"head","id":10,"headers":{},"status":400})"}},
      {R"({"t":"req","id":11,"path":"/e2e"})", {R"({"t":"head","id":11,"headers":{},"status":400})"}},
      {R"({"t":"open","id":12,"path":"/control"})", {R"({"t":"close","id":12})"}},
      {R"({"t":"open","id":13,"path":"/e2e/control"})", {R"({"t":"opened","id":13})"}},
      {R"({"t":"frame","id":13,"body":"AAAA"})", {R"({"t":"close","id":13})"}},
      // An id the hub does not know (an open it dropped or closed) is
      // closed, so the device starts again at once.
      {R"({"t":"frame","id":98,"body":"AAAA"})", {R"({"t":"close","id":98})"}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.frame);
    relay.sendToHub(one.frame);
    for (const auto& answer : one.answer) EXPECT_TRUE(harness.hubSent(answer)) << answer;
  }
  // A binary message is dropped too, and nothing above took the link down.
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true}));
  EXPECT_EQ(relay.uplinkConnections(), 1);
}

// This process's threads, as the kernel counts them.
int threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// A relay that opens streams as fast as it can: the uplink answers from a
// bounded set of workers, refusing what passes the stream limit, with when
// to ask again. Bare opens hold no thread: each past the pool's size pushes
// out the oldest.
TEST(RelayUplink, AFloodOfStreamsHoldsABoundedNumberOfThreads) {
  TestRelay relay(kSecret);
  RelayUplinkTiming timing;
  timing.establishTimeout = 10min;  // the pool's last are not closed meanwhile
  UplinkHarness harness(relay, {.timing = timing});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  const int before = threadCount();
  constexpr int flood = 3000;
  for (int id = 1; id <= flood; ++id)
    relay.sendToHub(R"({"t":"open","id":)" + std::to_string(id) + R"(,"path":"/e2e/control"})");
  for (int id = flood + 1; id <= 2 * flood; ++id)
    relay.sendToHub(R"({"t":"req","id":)" + std::to_string(id) + R"(,"path":"/x"})");
  // Every open is opened and all but the pool's last closed; every request
  // gets a head and an end.
  const auto all = static_cast<std::size_t>(4 * flood) - RelayUplink::maxPendingOpens;
  int most = before;
  // Thousands of workers, each started and joined: a deadline with room
  // for a sanitized build beside other load.
  const bool answered = eventually(
      [&] {
        most = std::max(most, threadCount());
        return relay.fromHub().size() >= all;
      },
      180s);
  ASSERT_TRUE(answered) << relay.fromHub().size();
  EXPECT_LE(most - before, static_cast<int>(RelayUplink::maxStreams) + 8);
  const auto sent = relay.fromHub();
  auto count = [&](const std::string& text) { return std::count(sent.begin(), sent.end(), text); };
  EXPECT_EQ(count(R"({"t":"opened","id":1})"), 1);
  EXPECT_EQ(count(R"({"t":"close","id":1})"), 1);
  EXPECT_EQ(count(R"({"t":"opened","id":)" + std::to_string(flood) + "}"), 1);
  EXPECT_EQ(count(R"({"t":"close","id":)" + std::to_string(flood) + "}"), 0);
  std::size_t heads = 0;
  for (const auto& text : sent) heads += text.starts_with(R"({"t":"head")");
  EXPECT_EQ(heads, static_cast<std::size_t>(flood));
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true}));
}

// A relay that stops reading: the hub's writes stop moving, time out, and
// the uplink drops that connection and connects again.
TEST(RelayUplink, ARelayThatStopsReadingIsDroppedAndReconnected) {
  TestRelay relay(kSecret, {.stallFirstUplink = true});
  RelayUplinkTiming timing;
  timing.writeTimeout = 300ms;
  UplinkHarness harness(relay, {.timing = timing});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  // Each refused request is answered with two frames that go nowhere.
  for (int id = 1; id <= 100000; ++id) {
    relay.sendToHub(R"({"t":"req","id":)" + std::to_string(id) + R"(,"path":"/x"})");
  }
  // Generous: the frames must first fill the system's socket buffers.
  EXPECT_TRUE(eventually([&] { return relay.uplinkConnections() >= 2 && harness.connected(); }, 120s))
      << relay.uplinkConnections();
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true, false, true}));
  EXPECT_LE(harness.uplink().runningWorkers(), RelayUplink::maxStreams);
}

// A relay that reads nothing while the hub has much to send, then breaks the
// protocol: the hub's writes wait for room without holding up the reader
// (their answers stay within the mark at which it would hold back), so the
// bad frame takes the link down within the close bounds, not at the write
// time-out the stuck writes would reach.
TEST(RelayUplink, ABadFrameDuringAStuckSendIsNoticedAtOnce) {
  TestRelay relay(kSecret, {.stallFirstUplink = true});
  RelayUplinkTiming timing;
  timing.writeTimeout = 10min;  // far past every wait below
  timing.closeTimeout = 100ms;
  UplinkHarness harness(relay, {.timing = timing});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  // Refusals the relay never reads: the hub's writes stop moving long before
  // it comes to the bad frame after them.
  for (std::size_t id = 1; id <= RelaySessionlessAnswers::roomMark; ++id) {
    relay.sendToHub(R"({"t":"req","id":)" + std::to_string(id) + R"(,"path":"/x"})");
  }
  relay.sendRawToHub(std::string("\x83\x00", 2));  // reserved opcode 3
  // Long before the write time-out, however slowly a loaded machine reads
  // the refusals ahead of it.
  EXPECT_TRUE(eventually([&] { return harness.changes().size() >= 2; }, timing.writeTimeout / 5));
  EXPECT_EQ(harness.changes()[0], true);
  relay.dropUplink();  // ends the case either way
}

// After the greeting, the relay's first link sends one frame that breaks the
// protocol (written raw) or leaves a ping unanswered, and then neither reads
// nor closes: the hub gives up on that link within its close time-out,
// reports it down and connects again after the back-off.
TEST(RelayUplink, ABrokenLinkIsDroppedReportedDownAndReconnected) {
  struct Case {
    std::string name;
    std::string raw;  // written after the greeting; none: only pings
  };
  // A text frame header announcing 16 MiB + 1 bytes, with no payload.
  const std::string tooLong("\x81\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10);
  const std::vector<Case> cases = {
      {"a text frame announcing more than 16 MiB", tooLong},
      {"reserved opcode 3", std::string("\x83\x00", 2)},
      {"RSV1 set", std::string("\xc1\x00", 2)},
      {"a text frame with invalid UTF-8", std::string("\x81\x02\xc3\x28", 4)},
      {"no pong to a ping", ""},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    TestRelay relay(kSecret, {.stallFirstUplink = true});
    RelayUplinkTiming timing;
    timing.closeTimeout = 100ms;
    if (one.raw.empty()) {
      timing.pingInterval = 20ms;
      timing.pongTimeout = 500ms;
    }
    UplinkHarness harness(relay, {.timing = timing});
    ASSERT_TRUE(eventually([&] { return harness.connected(); }));
    if (!one.raw.empty()) relay.sendRawToHub(one.raw);
    EXPECT_TRUE(eventually([&] { return harness.changes().size() >= 3; }));
    auto changes = harness.changes();
    changes.resize(std::min<std::size_t>(changes.size(), 3));
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    auto waits = harness.waits();
    waits.resize(std::min<std::size_t>(waits.size(), 1));
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{1s}));
    // Ends the case either way, also for a hub that never let go.
    relay.dropUplink();
  }
}

// A link that ends while a ping waits for its pong is reported down and
// reconnected at once, not at the pong's deadline; a stop asked for while
// a ping is outstanding does not wait for it either.
TEST(RelayUplink, ALinkThatEndsWithAPingInFlightIsNoticedAtOnce) {
  TestRelay relay(kSecret, {.rawFirstUplink = true});
  RelayUplinkTiming timing;
  timing.pingInterval = 300ms;
  timing.pongTimeout = 45s;  // far past every wait below
  UplinkHarness harness(relay, {.timing = timing});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  // The hub sends nothing else on this link: its first bytes are the ping.
  ASSERT_TRUE(eventually([&] { return relay.rawBytesFromHub() > 0; }));
  relay.dropUplink();
  EXPECT_TRUE(eventually([&] { return harness.changes().size() >= 3; }));
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true, false, true}));
  harness.stop();
}

TEST(RelayUplink, StoppingWhileAPingIsOutstandingDoesNotWaitForItsPong) {
  TestRelay relay(kSecret, {.rawFirstUplink = true});
  RelayUplinkTiming timing;
  timing.pingInterval = 300ms;
  timing.pongTimeout = 45s;
  UplinkHarness harness(relay, {.timing = timing});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  ASSERT_TRUE(eventually([&] { return relay.rawBytesFromHub() > 0; }));
  std::atomic<bool> stopped = false;
  std::jthread stopping([&] {
    harness.stop();
    stopped = true;
  });
  EXPECT_TRUE(eventually([&] { return stopped.load(); }));
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true, false}));
  // Frees a hub that did wait, so that the test ends either way.
  relay.dropUplink();
}

// Control channels opened and never established: each is closed once its
// establish frame is overdue, and its place serves the next device.
TEST(RelayUplink, ControlOpensThatNeverEstablishAreClosedAndFreeTheirPlaces) {
  TestRelay relay(kSecret);
  RelayUplinkTiming timing;
  timing.establishTimeout = 200ms;
  UplinkHarness harness(relay, {.timing = timing});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  const auto all = static_cast<int>(RelayUplink::maxPendingOpens);
  for (int id = 1; id <= all; ++id)
    relay.sendToHub(R"({"t":"open","id":)" + std::to_string(id) + R"(,"path":"/e2e/control"})");
  for (int id = 1; id <= all; ++id) {
    ASSERT_TRUE(harness.hubSent(R"({"t":"close","id":)" + std::to_string(id) + "}")) << id;
  }
  relay.sendToHub(R"({"t":"req","id":100,"path":"/x"})");
  EXPECT_TRUE(harness.hubSent(R"({"t":"head","id":100,"headers":{},"status":426})"));
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true}));
}

// A paired device's half of the end-to-end protocol, done by hand.
struct RelayedDevice {
  const std::string id = "device-1";
  const std::string token = "device-token";
  const std::string hubId = RelayUplink::relayHubId(kSecret);
  const RelayE2E::X25519KeyPair keys = RelayE2E::X25519KeyPair::generate();
  RelayE2E::SessionId session{};
  RelayE2E::DirectionKeys sessionKeys;

  std::string hello() const {
    Bytes pubA = keys.publicKey();
    RelayE2E::Hello message{1, id, base64EncodedString(pubA), RelayE2E::helloMAC(token, hubId, id, pubA)};
    return base64EncodedString(bytesOf(encodeJSON(message).value()));
  }
  bool accept(const Bytes& replyBytes) {
    auto reply = decodeJSON<RelayE2E::Reply>(textOf(replyBytes));
    if (!reply) return false;
    auto sessionId = bytesFromBase64URL(reply->sessionId);
    auto pubB = bytesFromBase64(reply->pub);
    if (!sessionId || sessionId->size() != session.size() || !pubB) return false;
    std::copy(sessionId->begin(), sessionId->end(), session.begin());
    sessionKeys = RelayE2E::deriveKeys(keys.sharedSecret(*pubB).value(), keys.publicKey(), *pubB, hubId, id);
    return true;
  }
  // What the hub is told of paired devices: this one's token.
  RelayUplink::TokenForDevice tokens() const {
    return [this](std::string_view asked) -> std::optional<std::string> {
      if (asked == id) return token;
      return std::nullopt;
    };
  }
  std::string request(std::uint64_t reqId, const std::string& path, const RelayE2E::Headers& headers = {}) const {
    auto frame = RelayE2E::FrameForge::seal(RelayE2E::FrameType::req, session, reqId, 0,
                                            RelayE2E::encodeReq("GET", path, headers, {}), sessionKeys.c2s);
    return base64EncodedString(frame.encoded());
  }
};

// The body of the hub's chunk for stream `id`, once it was sent.
std::optional<Bytes> chunkFor(const TestRelay& relay, std::int64_t id) {
  for (const auto& text : relay.fromHub()) {
    auto frame = RelayFrame::decode(text);
    if (frame && frame->t == "chunk" && frame->id == id) return frame->bodyBytes();
  }
  return std::nullopt;
}

// The device's relay handshake through `relay`, on stream 1; true once done.
bool shakeHands(TestRelay& relay, RelayedDevice& device) {
  relay.sendToHub(R"({"t":"req","id":1,"path":"/e2e/handshake","body":")" + device.hello() + R"("})");
  if (!eventually([&] { return chunkFor(relay, 1).has_value(); })) return false;
  return device.accept(*chunkFor(relay, 1));
}

// Threads that took up state of their own, and those whose state is gone.
std::atomic<int> workerStatesMade = 0;
std::atomic<int> workerStatesGone = 0;
// What a thread holds until it ends, as a TLS library's per-thread state:
// let go a while after its work is done.
struct WorkerThreadState {
  WorkerThreadState() { ++workerStatesMade; }
  ~WorkerThreadState() {
    std::this_thread::sleep_for(300ms);
    ++workerStatesGone;
  }
};

// The uplink owns its workers: by the time it is gone, every worker's
// thread has ended and let go of what it held, not only its work.
TEST(RelayUplink, EveryWorkersThreadHasEndedOnceTheUplinkIsGone) {
  TestRelay relay(kSecret);
  RelayedDevice device;
  {
    HarnessSetup setup{.tokenForDevice = device.tokens()};
    // Read by each handshake's worker for its new session.
    setup.timing.now = [] {
      thread_local WorkerThreadState state;
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    UplinkHarness harness(relay, std::move(setup));
    ASSERT_TRUE(eventually([&] { return harness.connected(); }));
    for (int id = 1; id <= 3; ++id) {
      relay.sendToHub(R"({"t":"req","id":)" + std::to_string(id) + R"(,"path":"/e2e/handshake","body":")" +
                      device.hello() + R"("})");
      ASSERT_TRUE(eventually([&] { return chunkFor(relay, id).has_value(); }));
    }
  }
  EXPECT_GE(workerStatesMade.load(), 1);
  EXPECT_EQ(workerStatesGone.load(), workerStatesMade.load());
}

// Streams whose local request never gets an answer (the local listener
// takes connections into its backlog and never speaks) run until something
// stops them: a relay that reuses their id must not take them out of reach.
TEST(RelayUplink, AStreamIdInUseIsRefusedAndEveryStreamEndsWithItsLink) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
  TestRelay relay(kSecret);
  RelayedDevice device;
  RelayUplinkTiming timing;
  timing.localTimeout = 60s;  // far past every wait below
  UplinkHarness harness(
      relay, {.timing = timing, .localPort = silent.local_endpoint().port(), .tokenForDevice = device.tokens()});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  ASSERT_TRUE(shakeHands(relay, device));

  auto startStream = [&](std::int64_t id, std::uint64_t reqId) {
    const auto text = std::to_string(id);
    relay.sendToHub(R"({"t":"req","id":)" + text + R"(,"path":"/e2e","body":")" + device.request(reqId, "/active") +
                    R"("})");
    return harness.hubSent(R"({"t":"head","id":)" + text +
                           R"(,"headers":{"content-type":"application/octet-stream"},"status":200})");
  };
  ASSERT_TRUE(startStream(2, 1));
  ASSERT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 1; }));

  // The live id comes again, as a request and as a channel; both are refused
  // and the cancel then reaches the stream that runs there.
  relay.sendToHub(R"({"t":"req","id":2,"path":"/x"})");
  relay.sendToHub(R"({"t":"open","id":2,"path":"/e2e/control"})");
  EXPECT_TRUE(harness.hubSent(R"({"t":"head","id":2,"headers":{"retry-after":"10"},"status":503})"));
  EXPECT_TRUE(harness.hubSent(R"({"t":"close","id":2})"));
  relay.sendToHub(R"({"t":"cancel","id":2})");
  EXPECT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 0; }));

  // A stream still running when its link drops ends with it; nothing of it
  // reaches the next link.
  ASSERT_TRUE(startStream(3, 2));
  relay.dropUplink();
  EXPECT_TRUE(eventually([&] { return harness.changes().size() >= 3 && harness.uplink().runningWorkers() == 0; }));
  const auto sent = relay.fromHub();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), R"({"t":"end","id":3})"), 0);
}

// Every sealed frame the hub sent through `relay`, as the relay can read
// their clear headers.
std::vector<RelayE2E::Frame> sealedFrames(const TestRelay& relay) {
  std::vector<RelayE2E::Frame> frames;
  for (const auto& text : relay.fromHub()) {
    auto frame = RelayFrame::decode(text);
    auto body = frame && frame->t == "chunk" ? frame->bodyBytes() : std::nullopt;
    if (!body) continue;
    RelayE2E::FrameParser parser;  // the handshake's reply is no frame
    auto parts = parser.push(*body);
    if (!parts) continue;
    for (const auto& part : *parts) {
      if (auto sealed = RelayE2E::Frame::decode(part)) frames.push_back(*sealed);
    }
  }
  return frames;
}

// A local listener over TLS for one request, whose answer `write` sends
// until it fails or the listener is going away.
class OneAnswerListener {
 public:
  using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
  using Write = std::function<void(Stream&, const std::atomic<bool>& stopping, boost::system::error_code&)>;

  OneAnswerListener(const DovelTLSCredential& credential, Write write) : write_(std::move(write)) {
    tls_.use_certificate_chain(boost::asio::buffer(credential.certificatePEM));
    tls_.use_private_key(boost::asio::buffer(credential.privateKeyPEM), boost::asio::ssl::context::pem);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneAnswerListener() {
    stopping_ = true;
    // Wakes an accept still waiting; closing alone does not.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
  }
  [[nodiscard]] int port() const { return acceptor_.local_endpoint().port(); }

 private:
  void serve() {
    boost::system::error_code error;
    Stream stream(io_, tls_);
    acceptor_.accept(stream.lowest_layer(), error);
    if (!error) stream.handshake(boost::asio::ssl::stream_base::server, error);
    boost::asio::streambuf request;
    if (!error) boost::asio::read_until(stream, request, "\r\n\r\n", error);
    if (!error) write_(stream, stopping_, error);
    stream.lowest_layer().close(error);
  }

  const Write write_;
  std::atomic<bool> stopping_ = false;
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
  boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::address_v4::loopback(), 0}};
  std::thread thread_;
};

// Answers one event stream with its head and an event, then breaks the
// stream off short of its end.
struct CutEventStream : OneAnswerListener {
  explicit CutEventStream(const DovelTLSCredential& credential)
      : OneAnswerListener(credential, [](Stream& stream, const std::atomic<bool>&, boost::system::error_code& error) {
          const std::string answer =
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
              "9\r\ndata: 1\n\n\r\n";
          boost::asio::write(stream, boost::asio::buffer(answer), error);
        }) {}
};

// Answers with a whole-answer head (JSON, chunked) and then a byte every
// 50 ms, never ending, so that no idle time-out ever fires.
struct DrippingAnswer : OneAnswerListener {
  explicit DrippingAnswer(const DovelTLSCredential& credential)
      : OneAnswerListener(credential,
                          [](Stream& stream, const std::atomic<bool>& stopping, boost::system::error_code& error) {
                            const std::string head =
                                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                                "chunked\r\n\r\n";
                            boost::asio::write(stream, boost::asio::buffer(head), error);
                            while (!error && !stopping) {
                              boost::asio::write(stream, boost::asio::buffer(std::string("1\r\n \r\n")), error);
                              std::this_thread::sleep_for(50ms);
                            }
                          }) {}
};

// A whole answer whose local listener keeps sending and never ends fails
// at the read's total deadline: it gives its read back, the device gets a
// clean failure, and the stream ends.
TEST(RelayUplink, AWholeAnswerThatNeverEndsFailsAtItsDeadline) {
  const auto credential = RunningHub::selfSignedCredential();
  DrippingAnswer drip(credential);
  TestRelay relay(kSecret);
  RelayedDevice device;
  RelayUplinkTiming timing;
  timing.localTimeout = 60s;  // the drip keeps it from firing anyway
  timing.wholeReadTimeout = 1s;
  UplinkHarness harness(relay, {.timing = timing,
                                .localPort = drip.port(),
                                .hubFingerprint = credential.fingerprint,
                                .tokenForDevice = device.tokens()});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  ASSERT_TRUE(shakeHands(relay, device));
  relay.sendToHub(R"({"t":"req","id":2,"path":"/e2e","body":")" + device.request(1, "/active") + R"("})");
  EXPECT_TRUE(harness.hubSent(R"({"t":"end","id":2})"));
  const auto sealed = sealedFrames(relay);
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.front().type, RelayE2E::FrameType::head);
  EXPECT_EQ(sealed.back().type, RelayE2E::FrameType::fin);
  EXPECT_EQ(harness.uplink().answerBudget().heldBytes(), 0u);
}

// A relayed answer, ended each way an answer can end, to a local listener
// that is a real hub (a data stream's keep-alives are events), one that
// never speaks, or one that breaks its event stream off after an event.
// Two plaintexts under one nonce would give the relay the session's GCM
// hash key, and with it every later frame: whatever the ending, no request
// id and counter is sealed twice, and no answer carries a second head. A
// stream that fails after its head ends without the fin that marks a
// normal end, so the device tells the two apart.
TEST(RelayUplink, NoAnswerSealsACounterTwiceHoweverItEnds) {
  enum class Local { hub, silent, cut };
  enum class Last { fin, notFin, either };
  struct Ending {
    const char* name;
    Local local;
    bool streamed;
    std::function<void(TestRelay&, UplinkHarness&, RunningHub*)> end;
    // The last sealed frame: the fin of a normal end (or of the 502 that a
    // failure before the head gets), anything but a fin after a failure.
    Last last;
    // Short for a silent listener's local failure to come soon, long for a
    // cancel to come first.
    std::chrono::milliseconds localTimeout = 60s;
  };
  const auto hasEnded = [](TestRelay&, UplinkHarness& harness, RunningHub*) {
    EXPECT_TRUE(harness.hubSent(R"({"t":"end","id":2})"));
  };
  // The stream's end follows its last sealed frame on the link, so once
  // the relay has it, it has every frame the answer sealed.
  const auto cancel = [hasEnded](TestRelay& relay, UplinkHarness& harness, RunningHub* hub) {
    relay.sendToHub(R"({"t":"cancel","id":2})");
    hasEnded(relay, harness, hub);
    EXPECT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 0; }));
  };
  const std::vector<Ending> endings = {
      {"whole", Local::hub, false, hasEnded, Last::fin},
      {"local failure before the head", Local::silent, false, hasEnded, Last::fin, 500ms},
      {"cancel before the head", Local::silent, false, cancel, Last::fin},
      {"cancel after the head", Local::hub, true, cancel, Last::notFin},
      {"local failure after the head", Local::cut, true, hasEnded, Last::notFin},
      {"the hub ends the stream", Local::hub, true,
       [hasEnded](TestRelay& relay, UplinkHarness& harness, RunningHub* hub) {
         hub->stop();
         hasEnded(relay, harness, hub);
       },
       Last::fin},
      {"stop", Local::hub, true, [](TestRelay&, UplinkHarness& harness, RunningHub*) { harness.stop(); }, Last::either},
      {"link dropped", Local::hub, true,
       [](TestRelay& relay, UplinkHarness& harness, RunningHub*) {
         relay.dropUplink();
         EXPECT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 0; }));
       },
       Last::either},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
    std::optional<RunningHub> hub;
    RelayedDevice device;
    HarnessSetup setup{.localPort = silent.local_endpoint().port(), .tokenForDevice = device.tokens()};
    setup.timing.localTimeout = ending.localTimeout;
    std::string bearer = device.token;
    if (ending.local == Local::hub) {
      hub.emplace(true, RunningHub::selfSignedCredential());
      bearer = hub->pairDevice(device.id, "Far iPad");
      setup.localPort = hub->ports.devicePort;
      setup.hubFingerprint = hub->fingerprint;
    }
    std::optional<CutEventStream> cut;
    if (ending.local == Local::cut) {
      const auto credential = RunningHub::selfSignedCredential();
      cut.emplace(credential);
      setup.localPort = cut->port();
      setup.hubFingerprint = credential.fingerprint;
    }
    TestRelay relay(kSecret);
    UplinkHarness harness(relay, std::move(setup));
    ASSERT_TRUE(eventually([&] { return harness.connected(); }));
    ASSERT_TRUE(shakeHands(relay, device));

    RelayE2E::Headers headers{{"authorization", "Bearer " + bearer}};
    if (ending.streamed) headers["accept"] = "text/event-stream";
    // A whole answer from a route the hub does not have: 404 at once.
    const std::string path = ending.streamed ? DovelProtocol::Path::dataStream("w1") : "/api/no-such-route";
    relay.sendToHub(R"({"t":"req","id":2,"path":"/e2e","body":")" + device.request(1, path, headers) + R"("})");
    ASSERT_TRUE(
        harness.hubSent(R"({"t":"head","id":2,"headers":{"content-type":"application/octet-stream"},"status":200})"));
    // A streamed answer is ended once its head and an event are out.
    if (ending.streamed) {
      ASSERT_TRUE(eventually([&] { return sealedFrames(relay).size() >= 2; }));
    }
    // The local request is under way before the answer ends: a cancel that
    // came before its work began would leave nothing sealed to look at.
    boost::asio::ip::tcp::socket local(io);
    if (ending.local == Local::silent) {
      silent.non_blocking(true);
      ASSERT_TRUE(eventually([&] {
        boost::system::error_code error;
        silent.accept(local, error);
        return !error;
      }));
    }
    ending.end(relay, harness, hub ? &*hub : nullptr);

    std::set<std::uint32_t> counters;
    int heads = 0;
    const auto sealed = sealedFrames(relay);
    for (const auto& frame : sealed) {
      EXPECT_EQ(frame.sessionId, device.session);
      EXPECT_EQ(frame.reqId, 1u);
      EXPECT_TRUE(counters.insert(frame.counter).second) << "counter " << frame.counter << " sealed twice";
      heads += frame.type == RelayE2E::FrameType::head;
    }
    EXPECT_EQ(heads, 1);
    if (ending.last != Last::either) {
      ASSERT_FALSE(sealed.empty());
      EXPECT_EQ(sealed.back().type == RelayE2E::FrameType::fin, ending.last == Last::fin);
    }
  }
}

// The device's own data stream client through the relay and the uplink:
// an event stream that the relay cancels, or whose local stream breaks off,
// is reported failed; one that the hub ends is reported as ended.
TEST(RelayUplink, TheDeviceToldAFailedEventStreamFromOneThatEnded) {
  enum class End { relayCancels, localBreaks, hubEnds };
  struct Case {
    const char* name;
    End end;
    bool failed;
  };
  const std::vector<Case> cases = {
      {"the relay cancels", End::relayCancels, true},
      {"the local stream breaks off", End::localBreaks, true},
      {"the hub ends it", End::hubEnds, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RunningHub> hub;
    std::optional<CutEventStream> cut;
    RelayedDevice device;
    HarnessSetup setup{.tokenForDevice = device.tokens()};
    std::string bearer = device.token;
    if (c.end == End::localBreaks) {
      const auto credential = RunningHub::selfSignedCredential();
      cut.emplace(credential);
      setup.localPort = cut->port();
      setup.hubFingerprint = credential.fingerprint;
    } else {
      hub.emplace(true, RunningHub::selfSignedCredential());
      bearer = hub->pairDevice(device.id, "Far iPad");
      setup.localPort = hub->ports.devicePort;
      setup.hubFingerprint = hub->fingerprint;
    }
    TestRelay relay(kSecret);
    UplinkHarness harness(relay, std::move(setup));
    ASSERT_TRUE(eventually([&] { return harness.connected(); }));

    auto session = std::make_shared<RelayE2ESession>(relay.baseURL() + "/" + device.hubId, device.id, device.token,
                                                     std::make_unique<HttpRelayE2ETransport>());
    DataStreamClient client(relay.baseURL(), std::nullopt, bearer, session);
    auto streamed = std::async(std::launch::async, [&] { return client.stream("w1", [](const JSONValue&) {}); });

    // The stream's head and an event (a keep-alive, from the hub) are out.
    std::optional<std::int64_t> id;
    ASSERT_TRUE(eventually([&] {
      for (const auto& text : relay.toHub()) {
        auto frame = RelayFrame::decode(text);
        if (frame && frame->t == "req" && frame->path == DovelProtocol::Path::e2e) id = frame->id;
      }
      return id && sealedFrames(relay).size() >= 2;
    }));
    if (c.end == End::relayCancels) relay.sendToHub(R"({"t":"cancel","id":)" + std::to_string(*id) + "}");
    if (c.end == End::hubEnds) hub->stop();

    ASSERT_EQ(streamed.wait_for(60s), std::future_status::ready);
    auto result = streamed.get();
    EXPECT_EQ(!result, c.failed);
    if (!result && c.failed) {
      EXPECT_EQ(std::get<RelayE2EError>(result.error()), RelayE2EError::protocol(RelayE2E::Failure::truncated));
    }
  }
}

// A paired device's control channel through `relay` whose local listener
// takes the connection into its backlog and never speaks.
struct ChannelToASilentListener {
  explicit ChannelToASilentListener(RelayUplinkTiming timing)
      : harness(relay, {.timing = std::move(timing),
                        .localPort = silent.local_endpoint().port(),
                        .tokenForDevice = device.tokens()}) {}

  // Connects, shakes hands and opens channel `id` with its establish frame.
  bool open(std::int64_t id) {
    if (!eventually([&] { return harness.connected(); }) || !shakeHands(relay, device)) return false;
    framer.emplace(device.session, device.sessionKeys.c2s, device.sessionKeys.s2c, 1);
    relay.sendToHub(R"({"t":"open","id":)" + std::to_string(id) + R"(,"path":"/e2e/control"})");
    send(id, framer->sealEstablish().value());
    return true;
  }
  void send(std::int64_t id, const Bytes& sealed) {
    relay.sendToHub(R"({"t":"frame","id":)" + std::to_string(id) + R"(,"body":")" + base64EncodedString(sealed) +
                    R"("})");
  }

  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent{io, {boost::asio::ip::address_v4::loopback(), 0}};
  TestRelay relay{kSecret};
  RelayedDevice device;
  UplinkHarness harness;
  std::optional<RelayControlFramer> framer;  // once the session is made
};

// The honest shape beside the overdue opens: a channel whose establish
// frame comes in time stays open past the deadline of one that never does.
TEST(RelayUplink, AnEstablishedControlChannelOutlivesTheEstablishDeadline) {
  RelayUplinkTiming timing;
  // Far past the time the establish frame takes to follow its open on a
  // loaded machine, and short enough for the bare open's close to come soon.
  timing.establishTimeout = 3s;
  ChannelToASilentListener channel(timing);
  ASSERT_TRUE(channel.open(2));
  channel.relay.sendToHub(R"({"t":"open","id":3,"path":"/e2e/control"})");
  ASSERT_TRUE(channel.harness.hubSent(R"({"t":"close","id":3})"));
  const auto sent = channel.relay.fromHub();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), R"({"t":"close","id":2})"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), R"({"t":"opened","id":2})"), 1);
  // Its bridge is still opening towards the silent listener; closing that
  // ends the bridge, and the channel with it, before the uplink stops.
  channel.silent.close();
  EXPECT_TRUE(channel.harness.hubSent(R"({"t":"close","id":2})"));
}

// A real hub with a collection of large records, paired with one device,
// its uplink to `relay`: the device asks through the relay.
class LargeAnswers {
 public:
  static constexpr int recordMiB = 3;

  LargeAnswers(TestRelay& relay, RelayUplinkTiming timing, RelayAnswerBudget::Limits answerLimits = {})
      : hub_(true, RunningHub::selfSignedCredential()) {
    auto published = hub_.admin("POST", "/admin/publish", R"({"name":"Large","html":"<p>large</p>"})");
    widgetId_ = boost::json::parse(published->body).at("id").as_string().c_str();
    const std::string record = R"({"fill":")" + std::string((1 << 20) - 12, 'x') + R"("})";
    for (int n = 0; n < recordMiB; ++n)
      EXPECT_EQ(hub_.admin("POST", "/admin/store/" + widgetId_ + "/large", record)->status, 200);
    token_ = hub_.pairDevice(deviceId_, "Far iPad");
    harness_.emplace(relay, HarnessSetup{.timing = std::move(timing),
                                         .localPort = hub_.ports.devicePort,
                                         .hubFingerprint = hub_.fingerprint,
                                         .tokenForDevice = [this](std::string_view id) -> std::optional<std::string> {
                                           if (id == deviceId_) return token_;
                                           return std::nullopt;
                                         },
                                         .answerLimits = answerLimits});
    session_ = std::make_shared<RelayE2ESession>(relay.baseURL() + "/" + RelayUplink::relayHubId(kSecret), deviceId_,
                                                 token_, std::make_unique<HttpRelayE2ETransport>());
  }

  UplinkHarness& harness() { return *harness_; }
  // Every record of the collection, as the device reads it through the relay.
  Expected<RelayE2ESession::Response, RelayE2EError> readAll() { return readRecords("limit=1000"); }
  // The collection's records that `query` selects.
  Expected<RelayE2ESession::Response, RelayE2EError> readRecords(const std::string& query) {
    return read("/api/store/" + widgetId_ + "/large?" + query);
  }
  Expected<RelayE2ESession::Response, RelayE2EError> read(const std::string& path) {
    return session_->send("GET", path, {{"authorization", "Bearer " + token_}}, {});
  }

 private:
  RunningHub hub_;
  std::string widgetId_;
  const std::string deviceId_ = "device-far";
  std::string token_;
  std::optional<UplinkHarness> harness_;
  std::shared_ptr<RelayE2ESession> session_;
};

// A relay that reads slowly but steadily: a large answer takes longer than
// the write time-out, yet crosses whole, in bounded pieces the device
// reads, and the link stays up throughout. Each piece has thirty times the
// time it takes, for a loaded machine.
TEST(RelayUplink, ALargeAnswerCrossesASlowRelayInBoundedPiecesWithoutDroppingTheLink) {
  TestRelay relay(kSecret, {.readBytesPerSecond = 1'000'000});
  RelayUplinkTiming timing;
  timing.writeTimeout = 2s;
  LargeAnswers answers(relay, timing);
  ASSERT_TRUE(eventually([&] { return answers.harness().connected(); }));
  auto read = answers.readAll();
  ASSERT_TRUE(read) << static_cast<int>(read.error().kind) << " " << read.error().status << " "
                    << static_cast<int>(read.error().failure) << " " << read.error().description;
  EXPECT_EQ(read->status, 200);
  EXPECT_GT(read->body.size(), static_cast<std::size_t>(LargeAnswers::recordMiB) << 20);
  EXPECT_EQ(answers.harness().changes(), (std::vector<bool>{true}));
  // Each piece's frame: the sealed piece in base64 and a little JSON.
  for (const auto& text : relay.fromHub()) EXPECT_LE(text.size(), RelayUplink::answerPieceBytes * 4 / 3 + 256);
}

// What a records answer leaves out crosses the relay, so that a device
// far away never takes part of a collection for the whole.
TEST(RelayUplink, ARecordsAnswerSaysThroughTheRelayWhetherMoreMatch) {
  TestRelay relay(kSecret);
  LargeAnswers answers(relay, {});
  ASSERT_TRUE(eventually([&] { return answers.harness().connected(); }));
  auto first = answers.readRecords("limit=1");
  ASSERT_TRUE(first) << first.error().description;
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->headers["x-dovel-records-more"], "true");
  EXPECT_FALSE(first->headers.contains("x-dovel-records-cut"));
  auto all = answers.readAll();
  ASSERT_TRUE(all) << all.error().description;
  EXPECT_EQ(all->headers["x-dovel-records-more"], "false");
}

// A relay that reads slowly and stops reading for most of the write time-out
// once the answer flows: the hub's writes wait only for the room the relay
// makes as it reads again, not for the kernel to drain megabytes queued
// before the pause, so the link stays up and the answer crosses whole.
TEST(RelayUplink, ASlowRelayThatPausesForLessThanTheWriteTimeOutKeepsTheLink) {
  TestRelay relay(kSecret, {.readBytesPerSecond = 250'000});
  RelayUplinkTiming timing;
  timing.writeTimeout = 3s;
  LargeAnswers answers(relay, timing);
  ASSERT_TRUE(eventually([&] { return answers.harness().connected(); }));
  auto read = std::async(std::launch::async, [&] { return answers.readAll(); });
  ASSERT_TRUE(eventually([&] {
    return std::ranges::any_of(relay.fromHub(), [](const std::string& text) { return text.size() > 4096; });
  }));
  relay.pauseReading(2s);
  auto whole = read.get();
  ASSERT_TRUE(whole) << whole.error().description;
  EXPECT_EQ(whole->status, 200);
  EXPECT_GT(whole->body.size(), static_cast<std::size_t>(LargeAnswers::recordMiB) << 20);
  EXPECT_EQ(answers.harness().changes(), (std::vector<bool>{true}));
}

// Many large answers at once, over a relay slower than the hub's loopback,
// so that they are under way together: each stream sends a piece and waits for its link before sealing the next,
// so the answers share the link piece by piece instead of each queueing
// whole, and every one arrives.
TEST(RelayUplink, ManyLargeAnswersShareTheLinkPieceByPiece) {
  TestRelay relay(kSecret, {.readBytesPerSecond = 8'000'000});
  LargeAnswers answers(relay, {});
  ASSERT_TRUE(eventually([&] { return answers.harness().connected(); }));
  constexpr int readers = 4;
  std::vector<std::future<bool>> reads;
  for (int n = 0; n < readers; ++n) {
    reads.push_back(std::async(std::launch::async, [&] {
      auto read = answers.readAll();
      return read && read->status == 200 &&
             read->body.size() > (static_cast<std::size_t>(LargeAnswers::recordMiB) << 20);
    }));
  }
  for (auto& read : reads) EXPECT_TRUE(read.get());
  EXPECT_EQ(answers.harness().changes(), (std::vector<bool>{true}));

  // Where each answer's body frames (past the small head and fin) came.
  std::map<std::int64_t, std::pair<std::size_t, std::size_t>> spans;
  std::vector<std::int64_t> order;
  for (const auto& text : relay.fromHub()) {
    auto frame = RelayFrame::decode(text);
    if (!frame || frame->t != "chunk" || text.size() < 4096) continue;
    auto [span, added] = spans.try_emplace(*frame->id, order.size(), order.size());
    span->second.second = order.size();
    order.push_back(*frame->id);
  }
  int shared = 0;
  for (const auto& [id, span] : spans) {
    const auto first = order.begin() + static_cast<std::ptrdiff_t>(span.first);
    const auto last = order.begin() + static_cast<std::ptrdiff_t>(span.second);
    if (std::any_of(first, last, [&](std::int64_t other) { return other != id; })) ++shared;
  }
  EXPECT_GE(shared, readers / 2) << "answers whose pieces went out between another's";
}

// Answers under way behind a slow relay each have a piece to send. They
// hand their pieces to the link in turns, one at a time, so that the relay
// hears that another request was taken behind a piece or two, not behind a
// piece of every answer (most of a second each on a slow line).
TEST(RelayUplink, AnswersUnderWayHandTheirPiecesToTheLinkInTurns) {
  TestRelay relay(kSecret, {.readBytesPerSecond = 1'000'000});
  LargeAnswers answers(relay, {});
  ASSERT_TRUE(eventually([&] { return answers.harness().connected(); }));
  constexpr std::size_t readers = 12;
  std::vector<std::future<void>> reads;
  for (std::size_t n = 0; n < readers; ++n) {
    reads.push_back(std::async(std::launch::async, [&] { (void)answers.readRecords("limit=1"); }));
  }
  const auto streamsWithPieces = [](const std::vector<std::string>& sent) {
    std::set<std::int64_t> ids;
    for (const auto& text : sent) {
      if (text.size() < 4096) continue;
      if (auto frame = RelayFrame::decode(text); frame && frame->id) ids.insert(*frame->id);
    }
    return ids;
  };
  ASSERT_TRUE(eventually([&] { return streamsWithPieces(relay.fromHub()).size() == readers; }, 30s));

  const auto before = relay.fromHub().size();
  auto active = answers.read("/active");
  ASSERT_TRUE(active) << active.error().description;
  EXPECT_EQ(active->status, 200);
  const auto sent = relay.fromHub();
  const auto large = streamsWithPieces(sent);
  std::size_t piecesAhead = 0;
  for (auto n = before; n < sent.size(); ++n) {
    auto frame = RelayFrame::decode(sent[n]);
    if (frame && frame->id && !large.contains(*frame->id)) break;  // the request was taken
    if (sent[n].size() >= 4096) ++piecesAhead;
  }
  EXPECT_LT(piecesAhead, readers / 2) << "pieces the relay read before it heard that the request was taken";
  relay.dropUplink();
  for (auto& read : reads) read.get();
}

// A short answer's frames (its sealed head, body and fin, and the stream's
// end) leave the hub in one write, on a link that sends at once: left to
// Nagle's algorithm, each would wait for the relay's delayed ACK of the one
// before, 40 ms on Linux and a round trip over the internet.
TEST(RelayUplink, AShortAnswerLeavesTheHubInOneWrite) {
  TestRelay relay(kSecret, {.noteReads = true});
  LargeAnswers answers(relay, {});
  ASSERT_TRUE(eventually([&] { return answers.harness().connected(); }));
  const auto uplinkSockets = socketsConnectedTo(relay.port());
  ASSERT_EQ(uplinkSockets.size(), 1u);
  EXPECT_TRUE(sendsAtOnce(uplinkSockets.front()));

  for (int n = 0; n < 3; ++n) {
    auto active = answers.read("/active");
    ASSERT_TRUE(active) << active.error().description;
    EXPECT_EQ(active->status, 200);
  }
  // Per stream, the reads that brought its frames after the first (the
  // relay's head, which goes out as soon as the request is taken).
  const auto sent = relay.fromHub();
  const auto reads = relay.readsFromHub();
  ASSERT_EQ(sent.size(), reads.size());
  std::map<std::int64_t, std::vector<std::size_t>> readsOf;
  for (std::size_t n = 0; n < sent.size(); ++n) {
    auto frame = RelayFrame::decode(sent[n]);
    if (frame && frame->id) readsOf[*frame->id].push_back(reads[n]);
  }
  EXPECT_EQ(readsOf.size(), 4u);  // the handshake and three answers
  for (const auto& [id, seen] : readsOf) {
    ASSERT_GE(seen.size(), 3u) << "stream " << id;
    EXPECT_EQ(std::set<std::size_t>(seen.begin() + 1, seen.end()).size(), 1u) << "stream " << id;
  }
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of the bytes live allocations hold (GCC ships no
// header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The memory this process (the hub) holds: its resident size, as the
// system sees it. Under AddressSanitizer, whose quarantine keeps freed
// memory resident, what its live allocations hold instead.
std::size_t heldBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

// Large answers behind a relay that stops reading hold no more than the
// hub's answer budget across all their streams: past its bytes a few are
// paced, read only as the link takes them, and the rest wait their turn
// unasked, so the hub's resident size grows by far less than the answers
// would cost. The dropped link gives everything back. Over a relay that
// reads, the same crowd under the same tight budget waits its turn as the
// link moves, so that each answer ends whole, and a short answer behind
// them comes.
TEST(RelayUplink, LargeAnswersHoldNoMoreThanTheAnswerBudgetAcrossTheirStreams) {
  const RelayAnswerBudget::Limits limits{.bytes = 16 * RelayUplink::answerPieceBytes, .reads = 2, .paced = 1};
  constexpr int readers = 6;
  TestRelay relay(kSecret, {.readBytesPerSecond = 50'000'000});
  RelayUplinkTiming timing;
  timing.writeTimeout = 120s;  // the test drops the stalled link itself
  LargeAnswers answers(relay, timing, limits);
  auto& budget = answers.harness().uplink().answerBudget();
  auto& uplink = answers.harness().uplink();
  ASSERT_TRUE(eventually([&] { return answers.harness().connected(); }));
  auto first = answers.read("/active");  // the device's handshake, on a link that reads
  ASSERT_TRUE(first && first->status == 200);

  const auto before = heldBytes();
  relay.pauseReading(600s);
  std::vector<std::future<bool>> stalled;
  for (int n = 0; n < readers; ++n) {
    stalled.push_back(std::async(std::launch::async, [&] { return static_cast<bool>(answers.readAll()); }));
  }
  // Six answers of 3 MiB want far more than the budget: it fills, and the
  // answers that are neither paced nor busy stay unasked.
  EXPECT_TRUE(eventually([&] { return budget.peakBytes() == limits.bytes; }, 60s));
  const auto wanted = static_cast<std::size_t>(readers * LargeAnswers::recordMiB) << 20;
  const auto held = heldBytes();
  const auto grown = held - std::min(before, held);
  EXPECT_LT(grown, wanted) << "the memory held grew by " << (grown >> 20) << " MiB";
  relay.dropUplink();
  relay.pauseReading(0s);
  EXPECT_TRUE(eventually([&] { return budget.heldBytes() == 0 && uplink.runningWorkers() == 0; }));
  for (auto& read : stalled) read.wait();
  ASSERT_TRUE(eventually([&] { return answers.harness().changes().size() >= 3 && answers.harness().connected(); }));

  std::vector<std::future<std::optional<int>>> reads;
  for (int n = 0; n < readers; ++n) {
    reads.push_back(std::async(std::launch::async, [&]() -> std::optional<int> {
      auto read = answers.readAll();
      if (!read) return std::nullopt;
      if (read->status == 200 && read->body.size() <= (static_cast<std::size_t>(LargeAnswers::recordMiB) << 20))
        return std::nullopt;  // cut short
      return read->status;
    }));
  }
  auto active = answers.read("/active");
  ASSERT_TRUE(active) << active.error().description;
  EXPECT_EQ(active->status, 200);
  for (auto& read : reads) EXPECT_EQ(read.get(), 200);
}

// What device A's data streams hold through the relay, however its request
// spells the accept header or however many it opens, leaves device B's
// short request a place: an answer is streamed by its local head, so a
// stream holds no read, and A holds no more than its share of the places.
// A's streams within its share each get their events; the rest are told
// that the hub is busy, and when to ask again.
TEST(RelayUplink, NoDeviceHoldsThePlaceAnothersShortRequestNeeds) {
  struct Case {
    const char* name;
    std::size_t streams;
    RelayE2E::Headers accept;
  };
  const std::vector<Case> cases = {
      {"no accept header", 4, {}},
      {"Accept spelt with capitals", 4, {{"Accept", "text/event-stream"}}},
      {"a media type with parameters", 4, {{"accept", "text/event-stream; charset=utf-8"}}},
      {"more streams than a device's share", RelayUplink::maxStreams, {{"accept", "text/event-stream"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningHub hub(true, RunningHub::selfSignedCredential());
    RelayedDevice deviceA;
    const std::string bearerA = hub.pairDevice(deviceA.id, "Far iPad");
    const std::string deviceB = "device-2";
    const std::string tokenB = hub.pairDevice(deviceB, "Far iPhone");
    TestRelay relay(kSecret);
    UplinkHarness harness(relay, {.localPort = hub.ports.devicePort,
                                  .hubFingerprint = hub.fingerprint,
                                  .tokenForDevice = [&](std::string_view id) -> std::optional<std::string> {
                                    if (id == deviceA.id) return deviceA.token;
                                    if (id == deviceB) return tokenB;
                                    return std::nullopt;
                                  }});
    ASSERT_TRUE(eventually([&] { return harness.connected(); }));
    ASSERT_TRUE(shakeHands(relay, deviceA));

    auto headers = c.accept;
    headers["authorization"] = "Bearer " + bearerA;
    // Far from the ids the relay gives the requests it makes itself.
    for (std::size_t n = 0; n < c.streams; ++n) {
      relay.sendToHub(R"({"t":"req","id":)" + std::to_string(n + 1000) + R"(,"path":"/e2e","body":")" +
                      deviceA.request(n + 1, DovelProtocol::Path::dataStream("w1"), headers) + R"("})");
    }
    const auto held = std::min(c.streams, RelayUplink::maxStreamsPerDevice);
    // Per request of A: its sealed frames, and whether the last was a fin.
    const auto framesOfA = [&] {
      std::map<std::uint64_t, std::pair<int, bool>> frames;
      for (const auto& frame : sealedFrames(relay)) {
        if (frame.sessionId != deviceA.session) continue;
        auto& [count, ended] = frames[frame.reqId];
        ++count;
        ended = frame.type == RelayE2E::FrameType::fin;
      }
      return frames;
    };
    ASSERT_TRUE(eventually([&] {
      const auto frames = framesOfA();
      return frames.size() == c.streams && std::ranges::count_if(frames, [](const auto& entry) {
                                             return entry.second.second || entry.second.first >= 2;
                                           }) == static_cast<std::ptrdiff_t>(c.streams);
    }));
    const auto frames = framesOfA();
    EXPECT_EQ(std::ranges::count_if(frames, [](const auto& entry) { return !entry.second.second; }),
              static_cast<std::ptrdiff_t>(held))
        << "streams that get their events";

    RelayE2ESession sessionB(relay.baseURL() + "/" + RelayUplink::relayHubId(kSecret), deviceB, tokenB,
                             std::make_unique<HttpRelayE2ETransport>());
    auto active = std::async(std::launch::async, [&] {
      return sessionB.send("GET", "/active", {{"authorization", "Bearer " + tokenB}}, {});
    });
    ASSERT_EQ(active.wait_for(20s), std::future_status::ready);
    auto answer = active.get();
    ASSERT_TRUE(answer) << static_cast<int>(answer.error().kind) << " " << answer.error().status << " "
                        << answer.error().description;
    EXPECT_EQ(answer->status, 200);
  }
}

// An uplink to `hub`'s device listener, whose one paired device is `device`.
HarnessSetup towardHub(RunningHub& hub, std::string device, std::string token, RelayUplinkTiming timing = {}) {
  return {.timing = std::move(timing),
          .localPort = hub.ports.devicePort,
          .hubFingerprint = hub.fingerprint,
          .tokenForDevice = [device = std::move(device),
                             token = std::move(token)](std::string_view id) -> std::optional<std::string> {
            if (id == device) return token;
            return std::nullopt;
          }};
}

// `device`'s end-to-end session through `relay`.
std::shared_ptr<RelayE2ESession> relaySession(const TestRelay& relay, const std::string& device,
                                              const std::string& token) {
  return std::make_shared<RelayE2ESession>(relay.baseURL() + "/" + RelayUplink::relayHubId(kSecret), device, token,
                                           std::make_unique<HttpRelayE2ETransport>());
}

// A request past its device's share is answered busy, with when to ask
// again, and the device's client says so in words.
TEST(RelayUplink, ABusyAnswerSaysWhenToAskAgain) {
  RunningHub hub(true, RunningHub::selfSignedCredential());
  const std::string device = "device-1";
  const std::string token = hub.pairDevice(device, "Far iPad");
  TestRelay relay(kSecret);
  RelayUplinkTiming timing;
  timing.answerPatience = 7s;
  UplinkHarness harness(relay, towardHub(hub, device, token, timing));
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  auto session = relaySession(relay, device, token);
  DataStreamClient client(relay.baseURL(), std::nullopt, token, session);
  std::vector<std::jthread> streams;
  for (std::size_t n = 0; n < RelayUplink::maxStreamsPerDevice; ++n) {
    streams.emplace_back([&](std::stop_token stop) {
      (void)client.stream(
          "w1", [](const JSONValue&) {}, stop);
    });
  }
  // A stream holds its place once its sealed head has come.
  const auto streamsWithHeads = [&] {
    std::set<std::int64_t> requests, answered;
    for (const auto& text : relay.toHub()) {
      if (auto frame = RelayFrame::decode(text); frame && frame->t == "req" && frame->path == "/e2e") {
        requests.insert(*frame->id);
      }
    }
    for (const auto& text : relay.fromHub()) {
      if (auto frame = RelayFrame::decode(text); frame && frame->t == "chunk" && requests.contains(*frame->id)) {
        answered.insert(*frame->id);
      }
    }
    return answered.size();
  };
  ASSERT_TRUE(eventually([&] { return streamsWithHeads() == RelayUplink::maxStreamsPerDevice; }));

  auto busy = session->send("GET", "/active", {{"authorization", "Bearer " + token}}, {});
  ASSERT_TRUE(busy) << busy.error().description;
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->headers["retry-after"], "7");
  EXPECT_EQ(DovelClientError::http(busy->status).friendlyMessage(),
            "busy (503) — the hub is busy right now; ask again in a few seconds");
  streams.clear();
}

// Handshakes of paired devices, each holding its stream's place until
// `release`: once `start` sent them, their workers wait in the wall clock
// they read for the new session. The reader, which checked every hello
// (and so looked up its token) before any worker started, reads it unheld.
class HeldHandshakes {
 public:
  HeldHandshakes() : released_(release_.get_future().share()) {
    // Enough devices for every place, each within its rate.
    for (std::size_t n = 0; n * RelayUplink::handshakeRate.burst < RelayUplink::maxStreams; ++n) {
      held_.emplace_back("device-held-" + std::to_string(n));
    }
  }
  ~HeldHandshakes() { release(); }

  void release() {
    if (!std::exchange(releasedOnce_, true)) release_.set_value();
  }
  // Looks up `token` for `device`, and each held device's own.
  RelayUplink::TokenForDevice lookup(std::string device, std::string token) {
    return [this, device = std::move(device),
            token = std::move(token)](std::string_view id) -> std::optional<std::string> {
      reader_ = std::this_thread::get_id();
      if (id == device) return token;
      for (const auto& held : held_) {
        if (id == held.id) return held.token;
      }
      return std::nullopt;
    };
  }
  // The wall clock, which the workers wait in once the handshakes started.
  std::function<double()> clock() {
    return [this] {
      if (started_ && std::this_thread::get_id() != reader_.load()) released_.wait();
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
  }
  // Sends `count` handshakes of the held devices through `relay`, from
  // stream `first` on.
  void start(TestRelay& relay, std::int64_t first, std::size_t count) {
    started_ = true;
    for (std::size_t n = 0; n < count; ++n) {
      const auto& held = held_.at(n / RelayUplink::handshakeRate.burst);
      relay.sendToHub(R"({"t":"req","id":)" + std::to_string(first + static_cast<std::int64_t>(n)) +
                      R"(,"path":"/e2e/handshake","body":")" + held.hello() + R"("})");
    }
  }
  // An uplink setup whose lookups and clock are these.
  HarnessSetup setup(std::string device = "device-1", std::string token = "device-token") {
    HarnessSetup made{.tokenForDevice = lookup(std::move(device), std::move(token))};
    made.timing.now = clock();
    return made;
  }

 private:
  std::deque<RelayedDevice> held_;  // not movable: made in place
  std::atomic<std::thread::id> reader_;
  std::atomic<bool> started_ = false;
  std::promise<void> release_;
  std::shared_future<void> released_;
  bool releasedOnce_ = false;
};

// Releases held handshakes as a case ends, however it ends, before the
// uplink waits for their workers.
struct ReleaseAtEnd {
  HeldHandshakes& handshakes;
  ~ReleaseAtEnd() { handshakes.release(); }
};

// With every stream place taken (here by handshakes waiting for their
// device's token), a device with a session is told in its own sealed answer
// that the hub is busy, and when to ask again, as its client reads it.
TEST(RelayUplink, AFullStreamTableAnswersASessionsRequestSealedAndBusy) {
  RunningHub hub(true, RunningHub::selfSignedCredential());
  const std::string device = "device-1";
  const std::string token = hub.pairDevice(device, "Far iPad");
  TestRelay relay(kSecret);
  HeldHandshakes handshakes;
  HarnessSetup setup = towardHub(hub, device, token);
  setup.tokenForDevice = handshakes.lookup(device, token);
  setup.timing.now = handshakes.clock();
  UplinkHarness harness(relay, std::move(setup));
  const ReleaseAtEnd releaseAtEnd{handshakes};
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  auto session = relaySession(relay, device, token);
  const RelayE2E::Headers bearer{{"authorization", "Bearer " + token}};
  auto served = session->send("GET", "/active", bearer, {});
  ASSERT_TRUE(served) << served.error().description;
  EXPECT_EQ(served->status, 200);

  ASSERT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 0; }));
  handshakes.start(relay, 100001, RelayUplink::maxStreams);
  ASSERT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == RelayUplink::maxStreams; }));
  auto busy = session->send("GET", "/active", bearer, {});
  ASSERT_TRUE(busy) << busy.error().description;
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->headers["retry-after"], "10");
}

// Two paired devices behind one uplink to `hub`, each with its own relay
// session.
struct TwoDevices {
  explicit TwoDevices(RunningHub& hub)
      : tokenA(hub.pairDevice("device-a", "Far iPad")), tokenB(hub.pairDevice("device-b", "Far iPhone")) {}

  HarnessSetup setup(RunningHub& hub, RelayUplinkTiming timing = {}) const {
    return {.timing = std::move(timing),
            .localPort = hub.ports.devicePort,
            .hubFingerprint = hub.fingerprint,
            .tokenForDevice = [a = tokenA, b = tokenB](std::string_view id) -> std::optional<std::string> {
              if (id == "device-a") return a;
              if (id == "device-b") return b;
              return std::nullopt;
            }};
  }
  void connect(const TestRelay& relay) {
    sessionA = relaySession(relay, "device-a", tokenA);
    sessionB = relaySession(relay, "device-b", tokenB);
  }
  // A GET of /active through the relay: its status, or -1 when it failed.
  static int active(RelayE2ESession& session, const std::string& token) {
    auto answer = session.send("GET", "/active", {{"authorization", "Bearer " + token}}, {});
    return answer ? answer->status : -1;
  }
  int activeA() const { return active(*sessionA, tokenA); }
  int activeB() const { return active(*sessionB, tokenB); }

  const std::string tokenA;
  const std::string tokenB;
  std::shared_ptr<RelayE2ESession> sessionA;
  std::shared_ptr<RelayE2ESession> sessionB;
};

// Opens control channel `id` of `session` through `relay` with its
// establish frame right behind; false when no framer was made.
bool openControl(TestRelay& relay, RelayE2ESession& session, std::int64_t id) {
  auto framer = session.controlFramer();
  if (!framer) return false;
  const auto text = std::to_string(id);
  relay.sendToHub(R"({"t":"open","id":)" + text + R"(,"path":"/e2e/control"})");
  relay.sendToHub(R"({"t":"frame","id":)" + text + R"(,"body":")" +
                  base64EncodedString(framer->sealEstablish().value()) + R"("})");
  return true;
}

// How many of the streams from `first` to `last` the hub has closed.
std::size_t closedBetween(const TestRelay& relay, std::int64_t first, std::int64_t last) {
  std::size_t closed = 0;
  for (const auto& text : relay.fromHub()) {
    auto frame = RelayFrame::decode(text);
    closed += frame && frame->t == "close" && frame->id && *frame->id >= first && *frame->id <= last;
  }
  return closed;
}

// A device's control channels count in its share of the places, and it has
// few: one device that opens as many as the uplink has places keeps a few,
// and another device's request is served beside them. A device with its few
// channels is served as well.
TEST(RelayUplink, ControlChannelsCountInTheirDevicesShare) {
  for (const std::size_t channels : {RelayUplink::maxControlChannelsPerDevice, RelayUplink::maxStreams}) {
    SCOPED_TRACE(std::to_string(channels) + " control channels");
    RunningHub hub(true, RunningHub::selfSignedCredential());
    TwoDevices devices(hub);
    TestRelay relay(kSecret);
    UplinkHarness harness(relay, devices.setup(hub));
    ASSERT_TRUE(eventually([&] { return harness.connected(); }));
    devices.connect(relay);
    ASSERT_EQ(devices.activeA(), 200);
    ASSERT_EQ(devices.activeB(), 200);

    const std::int64_t first = 1'000'000;
    const auto last = first + static_cast<std::int64_t>(channels) - 1;
    for (auto id = first; id <= last; ++id) ASSERT_TRUE(openControl(relay, *devices.sessionA, id));
    // Frames are handled in order: once this is answered, every establish
    // frame was.
    relay.sendToHub(R"({"t":"req","id":500000,"path":"/x"})");
    ASSERT_TRUE(harness.hubSent(R"({"t":"end","id":500000})"));
    const auto kept = std::min(channels, RelayUplink::maxControlChannelsPerDevice);
    EXPECT_EQ(closedBetween(relay, first, last), channels - kept);
    EXPECT_EQ(devices.activeB(), 200);
    EXPECT_EQ(devices.activeA(), 200);
  }
}

// Opens that nobody establishes carry no session: they wait in a pool of
// their own, never in a place a device's request needs, and the oldest
// gives way to a device that establishes its channel at once.
TEST(RelayUplink, BareOpensFillOnlyTheirOwnPool) {
  RunningHub hub(true, RunningHub::selfSignedCredential());
  TwoDevices devices(hub);
  TestRelay relay(kSecret);
  RelayUplinkTiming timing;
  timing.establishTimeout = 10min;  // the bare opens stay as long as the case
  UplinkHarness harness(relay, devices.setup(hub, timing));
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  devices.connect(relay);

  const std::int64_t first = 1'000'000;
  // As many more than the pool holds as there are places for streams.
  const auto last = first + static_cast<std::int64_t>(RelayUplink::maxPendingOpens + RelayUplink::maxStreams) - 1;
  for (auto id = first; id <= last; ++id) {
    relay.sendToHub(R"({"t":"open","id":)" + std::to_string(id) + R"(,"path":"/e2e/control"})");
  }
  ASSERT_TRUE(harness.hubSent(R"({"t":"opened","id":)" + std::to_string(last) + "}"));
  EXPECT_EQ(closedBetween(relay, first, last), RelayUplink::maxStreams);
  EXPECT_EQ(devices.activeB(), 200);
  EXPECT_EQ(devices.activeA(), 200);

  ASSERT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 0; }));
  const std::int64_t established = 2'000'000;
  ASSERT_TRUE(openControl(relay, *devices.sessionA, established));
  // Its bridge runs: the channel was established, not closed.
  EXPECT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 1; }));
  EXPECT_EQ(closedBetween(relay, established, established), 0u);
  // The oldest of the pool gave way to it.
  const auto oldest = first + static_cast<std::int64_t>(RelayUplink::maxStreams);
  EXPECT_TRUE(harness.hubSent(R"({"t":"close","id":)" + std::to_string(oldest) + "}"));
  EXPECT_EQ(closedBetween(relay, first, last), RelayUplink::maxStreams + 1);
}

// Workers of a dropped link that end at once: the last of them, and only
// it, says that the memory the link's streams held is free.
TEST(RelayUplink, TheLastOfTheWorkersOfADroppedLinkSaysTheMemoryIsFree) {
  TestRelay relay(kSecret);
  std::atomic<int> freed = 0;
  constexpr int rounds = 20;
  constexpr std::size_t workers = 8;
  for (int round = 0; round < rounds; ++round) {
    HeldHandshakes handshakes;
    HarnessSetup setup = handshakes.setup();
    setup.onFreedMemory = [&] { ++freed; };
    UplinkHarness harness(relay, std::move(setup));
    const ReleaseAtEnd releaseAtEnd{handshakes};
    ASSERT_TRUE(eventually([&] { return harness.connected(); }));
    const int before = freed;
    handshakes.start(relay, 1, workers);
    ASSERT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == workers; }));
    relay.dropUplink();
    // Reconnected: the loop has seen that the dropped link's workers run.
    ASSERT_TRUE(eventually([&] { return harness.changes().size() >= 3; }));
    handshakes.release();
    ASSERT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 0; }));
    EXPECT_EQ(freed - before, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace dovel::test

namespace dovel::test {
namespace {

// A steady clock for the uplink's rates and deadlines that moves only when
// told, and counts how often it was read.
struct SteppedClock {
  std::atomic<std::chrono::steady_clock::rep> ticks = 0;
  std::atomic<std::size_t> reads = 0;
  std::function<std::chrono::steady_clock::time_point()> reader() {
    return [this] {
      ++reads;
      return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load()));
    };
  }
  void advance(std::chrono::steady_clock::duration by) { ticks += by.count(); }
};

// The body of the hub's first "frame" on stream `id`, once it was sent.
std::optional<Bytes> firstFrameFor(const TestRelay& relay, std::int64_t id) {
  for (const auto& text : relay.fromHub()) {
    auto frame = RelayFrame::decode(text);
    if (frame && frame->t == "frame" && frame->id == id) return frame->bodyBytes();
  }
  return std::nullopt;
}

// What the hub says first on a control channel of `session`, as the
// device's framer opens it; `before`, when given, goes to the hub right
// ahead of the channel's open.
std::optional<std::string> firstText(TestRelay& relay, RelayE2ESession& session, std::int64_t id,
                                     const std::string& before = {}) {
  auto framer = session.controlFramer();
  if (!framer) return std::nullopt;
  const auto text = std::to_string(id);
  if (!before.empty()) relay.sendToHub(before);
  relay.sendToHub(R"({"t":"open","id":)" + text + R"(,"path":"/e2e/control"})");
  relay.sendToHub(R"({"t":"frame","id":)" + text + R"(,"body":")" +
                  base64EncodedString(framer->sealEstablish().value()) + R"("})");
  if (!eventually([&] { return firstFrameFor(relay, id).has_value(); })) return std::nullopt;
  auto opened = framer->openInbound(*firstFrameFor(relay, id));
  if (!opened) return std::nullopt;
  return textOf(*opened);
}

// That first word as the device's client reads it: a challenge when the
// channel was bridged.
std::optional<ControlAuth> firstWord(TestRelay& relay, RelayE2ESession& session, std::int64_t id,
                                     const std::string& before = {}) {
  auto text = firstText(relay, session, id, before);
  if (!text) return std::nullopt;
  auto auth = decodeJSON<ControlAuth>(*text);
  if (!auth) return std::nullopt;
  return *auth;
}

bool isChallenge(const std::optional<ControlAuth>& word) {
  return word && std::holds_alternative<controlauth::Challenge>(*word);
}
// Why the hub refused control channel `id` of `session`, as the device's
// client reads a `rejected` that says why; empty when it did not refuse.
std::string refusal(TestRelay& relay, RelayE2ESession& session, std::int64_t id) {
  auto text = firstText(relay, session, id);
  if (!text) return {};
  auto auth = decodeJSON<ControlAuth>(*text);
  if (!auth || !std::holds_alternative<controlauth::Rejected>(*auth)) return {};
  const auto refused = boost::json::parse(*text);
  const auto* reason = refused.as_object().if_contains("reason");
  return reason && reason->is_string() ? std::string(reason->as_string()) : "(no reason)";
}

// Two paired devices behind an uplink to their hub whose rates move only
// with `clock`; ready once the uplink is up and the devices have sessions.
struct ClockedDevices {
  RelayUplinkTiming timing() {
    RelayUplinkTiming clockedTiming;
    clockedTiming.steadyNow = clock.reader();
    return clockedTiming;
  }
  bool ready() {
    if (!eventually([&] { return harness.connected(); })) return false;
    devices.connect(relay);
    return true;
  }
  auto parts() { return std::tie(relay, devices, clock, harness); }

  RunningHub hub{true, RunningHub::selfSignedCredential()};
  TwoDevices devices{hub};
  TestRelay relay{kSecret};
  SteppedClock clock;
  UplinkHarness harness{relay, devices.setup(hub, timing())};
};

// A channel the hub will not bridge (past the device's few channels, or past
// the rate at which it may open them) is refused in words the device's
// client opens, so that it keeps its end-to-end session, then closed. A
// device that churns its channels is refused past its rate, and is served
// again once time has passed; another device is served all along.
TEST(RelayUplink, ControlChannelsPastTheirCapOrRateAreRefusedInASealedWord) {
  ClockedDevices clocked;
  ASSERT_TRUE(clocked.ready());
  auto [relay, devices, clock, harness] = clocked.parts();
  auto& a = *devices.sessionA;
  std::int64_t id = 1'000'000;
  const auto closedByHub = [&](std::int64_t stream) { return closedBetween(relay, stream, stream) == 1; };

  // Its few channels held, one more is refused; nothing of its rate is spent.
  std::vector<std::int64_t> held;
  for (std::size_t n = 0; n < RelayUplink::maxControlChannelsPerDevice; ++n) {
    held.push_back(++id);
    ASSERT_TRUE(isChallenge(firstWord(relay, a, id))) << n;
  }
  ASSERT_EQ(refusal(relay, a, ++id), "cap");
  EXPECT_TRUE(eventually([&] { return closedByHub(id); }));
  for (auto stream : held) relay.sendToHub(R"({"t":"close","id":)" + std::to_string(stream) + "}");
  ASSERT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 0; }));

  // Opened and closed again and again: served up to its rate, then refused.
  const auto burst = RelayUplink::controlEstablishRate.burst - RelayUplink::maxControlChannelsPerDevice;
  const auto churn = [&] {
    auto word = firstWord(relay, a, ++id);
    relay.sendToHub(R"({"t":"close","id":)" + std::to_string(id) + "}");
    return word;
  };
  for (std::size_t n = 0; n < burst; ++n) ASSERT_TRUE(isChallenge(churn())) << n;
  for (int n = 0; n < 5; ++n) {
    ASSERT_EQ(refusal(relay, a, ++id), "rate") << n;
    relay.sendToHub(R"({"t":"close","id":)" + std::to_string(id) + "}");
    EXPECT_TRUE(eventually([&] { return closedByHub(id); }));
  }
  EXPECT_EQ(devices.activeB(), 200);
  EXPECT_EQ(devices.activeA(), 200);  // its session was kept
  clock.advance(RelayUplink::controlEstablishRate.refill);
  EXPECT_TRUE(isChallenge(churn()));
  EXPECT_TRUE(isChallenge(firstWord(relay, *devices.sessionB, ++id)));
}

// The status of the hub's head for stream `id`, once it was sent.
std::optional<std::int64_t> headStatus(const TestRelay& relay, std::int64_t id) {
  for (const auto& text : relay.fromHub()) {
    auto frame = RelayFrame::decode(text);
    if (frame && frame->t == "head" && frame->id == id) return frame->status;
  }
  return std::nullopt;
}

// Sends `device`'s hello (`hello`, or a fresh one) on stream `id`; the
// status its handshake was answered with, once it was.
std::optional<std::int64_t> handshakeStatus(TestRelay& relay, const RelayedDevice& device, std::int64_t id,
                                            const std::optional<std::string>& hello = std::nullopt) {
  relay.sendToHub(R"({"t":"req","id":)" + std::to_string(id) + R"(,"path":"/e2e/handshake","body":")" +
                  hello.value_or(device.hello()) + R"("})");
  if (!eventually([&] { return headStatus(relay, id).has_value(); })) return std::nullopt;
  return headStatus(relay, id);
}

// A hello is checked on the reader: one that does not authenticate (an
// unknown device, or a paired device's id with a wrong MAC) is refused
// there, costing no place, thread or budget, however fast they come. A
// paired device's handshakes are all served beside such a flood.
TEST(RelayUplink, APairedDevicesHandshakesAreServedDuringAFloodOfHellosThatDoNotAuthenticate) {
  TestRelay relay(kSecret);
  RelayedDevice device;
  UplinkHarness harness(relay, {.tokenForDevice = device.tokens()});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  const RelayedDevice stranger{.id = "not-paired"};
  const RelayedDevice forger{.id = device.id, .token = "not-the-device-token"};
  constexpr std::int64_t firstForged = 1'000'000;
  std::jthread flood([&](std::stop_token stop) {
    const std::string hellos[] = {stranger.hello(), forger.hello()};
    std::int64_t id = firstForged;
    while (!stop.stop_requested()) {
      // As fast as the relay sends, a burst ahead of what the hub answered
      // (a head and an end each), never a backlog that only grows.
      if (static_cast<std::int64_t>(relay.fromHubCount() / 2) + 2000 < id - firstForged) {
        std::this_thread::yield();
        continue;
      }
      relay.sendToHub(R"({"t":"req","id":)" + std::to_string(id) + R"(,"path":"/e2e/handshake","body":")" +
                      hellos[id % 2] + R"("})");
      ++id;
    }
  });
  ASSERT_TRUE(eventually([&] { return relay.fromHubCount() > 4000; }));
  for (std::int64_t id = 1; id <= static_cast<std::int64_t>(RelayUplink::handshakeRate.burst); ++id) {
    ASSERT_EQ(handshakeStatus(relay, device, id), 200) << "handshake " << id;
    ASSERT_TRUE(device.accept(*chunkFor(relay, id)));
  }
  flood.request_stop();
  flood.join();
  EXPECT_EQ(headStatus(relay, firstForged), 401);
  EXPECT_EQ(headStatus(relay, firstForged + 1), 401);
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true}));
}

// Only a hello that authenticates is charged, and to its own device: a
// relay replaying a device's genuine hello spends that device's
// handshakes alone, and forged hellos in another device's name spend none
// of that device's.
TEST(RelayUplink, OnlyAHelloThatAuthenticatesIsChargedAndToItsOwnDevice) {
  TestRelay relay(kSecret);
  SteppedClock clock;
  RelayUplinkTiming timing;
  timing.steadyNow = clock.reader();
  const RelayedDevice a{.id = "device-a", .token = "token-a"};
  const RelayedDevice b{.id = "device-b", .token = "token-b"};
  UplinkHarness harness(relay, {.timing = timing, .tokenForDevice = [&](std::string_view id) {
                                  if (id == a.id) return std::optional(a.token);
                                  if (id == b.id) return std::optional(b.token);
                                  return std::optional<std::string>();
                                }});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  std::int64_t id = 0;
  const RelayedDevice forgedB{.id = b.id, .token = "not-b's-token"};
  for (int n = 0; n < 100; ++n) ASSERT_EQ(handshakeStatus(relay, forgedB, ++id), 401);

  const auto replayed = a.hello();
  for (std::size_t n = 0; n < RelayUplink::handshakeRate.burst; ++n) {
    ASSERT_EQ(handshakeStatus(relay, a, ++id, replayed), 200) << n;
  }
  EXPECT_EQ(handshakeStatus(relay, a, ++id, replayed), 503);
  EXPECT_TRUE(harness.hubSent(R"({"t":"head","id":)" + std::to_string(id) +
                              R"(,"headers":{"retry-after":"10"},"status":503})"));
  EXPECT_EQ(handshakeStatus(relay, a, ++id), 503);
  EXPECT_EQ(handshakeStatus(relay, b, ++id), 200);
  clock.advance(RelayUplink::handshakeRate.refill);
  EXPECT_EQ(handshakeStatus(relay, a, ++id), 200);
}

// The pairings a hello is checked against are only read: hellos in an idle
// device's name that do not authenticate, every few days for a month,
// neither mark it seen nor write its file, so its pairing lapses 30 days
// after it was last seen all the same.
TEST(RelayUplink, AHelloThatDoesNotAuthenticateMarksNothing) {
  test::TemporaryFolder folder("dovel-relay-pairings");
  constexpr double dayZero = 1'700'000'000;
  constexpr double day = 86'400;
  std::atomic<double> now = dayZero;
  PairingService pairing("Desk", "write-token", folder.path());
  ASSERT_TRUE(pairing.pair({pairing.currentPairingToken(now), "idle", "idle", "ipad"}, now));
  const RelayedDevice idle{.id = "idle", .token = "not-its-token"};
  const auto pairingsFile = [&] {
    std::ifstream in(folder.path() / "pairings.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto written = pairingsFile();

  TestRelay relay(kSecret);
  RelayUplinkTiming timing;
  timing.now = [&] { return now.load(); };
  UplinkHarness harness(
      relay, {.timing = timing,
              .tokenForDevice = [&](std::string_view device) { return pairing.sessionTokenToCheck(device, now); },
              .deviceSeen = [&](std::string_view device) { pairing.markSeen(device, now); }});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  std::int64_t id = 0;
  for (int days = 3; days <= 30; days += 3) {
    now = dayZero + days * day;
    ASSERT_EQ(handshakeStatus(relay, idle, ++id), 401) << "day " << days;
  }
  EXPECT_EQ(pairingsFile(), written);
  EXPECT_TRUE(pairing.allRecords(dayZero + PairingService::sessionTTL + 1).empty());
}

// A hello carries nothing fresh: a relay that kept a device's genuine hello
// sends it again alone a month on, and it authenticates as the first did.
// It neither marks the device seen nor writes its file, or a replay once a
// month would keep its pairing from ever lapsing. The device is seen once a
// frame of its new session opens, which takes keys only it holds: once per
// session, whether that frame is a sealed request or a control channel's
// establish frame.
TEST(RelayUplink, ADeviceIsSeenWhenItProvesItHoldsItsSessionsKeysNeverOnAHello) {
  constexpr double dayZero = 1'700'000'000;
  const double lastDay = dayZero + PairingService::sessionTTL - 0.1 * 86'400;  // 29.9 days on
  enum class Proof { request, controlChannel };
  for (const auto proof : {Proof::request, Proof::controlChannel}) {
    SCOPED_TRACE(proof == Proof::request ? "request" : "control channel");
    test::TemporaryFolder folder("dovel-relay-pairings");
    PairingService pairing("Desk", "write-token", folder.path());
    auto paired = pairing.pair({pairing.currentPairingToken(dayZero), "device-1", "Phone", "iphone"}, dayZero);
    ASSERT_TRUE(paired);
    RelayedDevice device{.token = paired->sessionToken};
    const auto file = folder.path() / "pairings.json";
    const auto fileText = [&] {
      std::ifstream in(file);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto written = fileText();
    const auto writtenAt = std::filesystem::last_write_time(file);
    const auto lastSeen = [&] { return pairing.record(paired->sessionToken).value().lastSeenAt; };

    TestRelay relay(kSecret);
    RelayUplinkTiming timing;
    std::atomic<double> now = dayZero;
    timing.now = [&] { return now.load(); };
    std::atomic<int> marked = 0;
    UplinkHarness harness(relay,
                          {.timing = timing,
                           .tokenForDevice = [&](std::string_view id) { return pairing.sessionTokenToCheck(id, now); },
                           .deviceSeen =
                               [&](std::string_view id) {
                                 ++marked;
                                 pairing.markSeen(id, now);
                               }});
    ASSERT_TRUE(eventually([&] { return harness.connected(); }));
    const auto hello = device.hello();  // kept by the relay
    ASSERT_EQ(handshakeStatus(relay, device, 1, hello), 200);
    now = lastDay;
    ASSERT_EQ(handshakeStatus(relay, device, 2, hello), 200);  // the replay, alone
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(lastSeen(), dayZero);
    EXPECT_EQ(fileText(), written);
    EXPECT_EQ(std::filesystem::last_write_time(file), writtenAt);

    // The device itself, its first session long gone idle, shakes hands
    // anew and sends two frames of its new session: each has ended on the
    // hub once its stream ends or its channel closes (no local listener
    // serves them).
    ASSERT_EQ(handshakeStatus(relay, device, 3), 200);
    ASSERT_TRUE(eventually([&] { return chunkFor(relay, 3).has_value(); }));
    ASSERT_TRUE(device.accept(*chunkFor(relay, 3)));
    EXPECT_EQ(lastSeen(), dayZero);
    std::optional<RelayControlFramer> framer;
    const auto prove = [&](std::int64_t id, std::uint64_t reqId) {
      const auto stream = std::to_string(id);
      if (proof == Proof::request) {
        relay.sendToHub(R"({"t":"req","id":)" + stream + R"(,"path":"/e2e","body":")" +
                        device.request(reqId, "/api/info") + R"("})");
        return harness.hubSent(RelayFrame::end(id).encode().value());
      }
      framer.emplace(device.session, device.sessionKeys.c2s, device.sessionKeys.s2c, reqId);
      relay.sendToHub(R"({"t":"open","id":)" + stream + R"(,"path":"/e2e/control"})");
      relay.sendToHub(R"({"t":"frame","id":)" + stream + R"(,"body":")" +
                      base64EncodedString(framer->sealEstablish().value()) + R"("})");
      return harness.hubSent(RelayFrame::close(id).encode().value());
    };
    ASSERT_TRUE(prove(4, 1));
    EXPECT_EQ(lastSeen(), lastDay);
    EXPECT_EQ(PairingService("Desk", "write-token", folder.path()).record(paired->sessionToken)->lastSeenAt, lastDay);
    ASSERT_TRUE(prove(5, 2));
    EXPECT_EQ(marked, 1);
  }
}

// A sealed request that names no session the hub knows is answered from the
// reader: it needs no place, and gets its 421 with every place taken.
TEST(RelayUplink, ARequestWithoutASessionIsAnsweredWithoutAPlace) {
  TestRelay relay(kSecret);
  HeldHandshakes handshakes;
  UplinkHarness harness(relay, handshakes.setup());
  const ReleaseAtEnd releaseAtEnd{handshakes};
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  handshakes.start(relay, 1, RelayUplink::maxStreams);
  ASSERT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == RelayUplink::maxStreams; }));
  const RelayedDevice stranger{};  // no handshake: its session is all zeros
  relay.sendToHub(R"({"t":"req","id":1000,"path":"/e2e","body":")" + stranger.request(1, "/active") + R"("})");
  EXPECT_TRUE(harness.hubSent(R"({"t":"head","id":1000,"headers":{},"status":421})"));
}

}  // namespace
}  // namespace dovel::test

// What a control channel holds once it is closed, by the relay or by the hub.
namespace dovel::test {
namespace {

// Where the hub's frames of kind `t` on stream `id` stand among all it sent.
std::vector<std::size_t> placesOf(const TestRelay& relay, std::string_view t, std::int64_t id) {
  std::vector<std::size_t> places;
  const auto sent = relay.fromHub();
  for (std::size_t n = 0; n < sent.size(); ++n) {
    auto frame = RelayFrame::decode(sent[n]);
    if (frame && frame->t == t && frame->id == id) places.push_back(n);
  }
  return places;
}

std::string frameOn(std::int64_t id, const std::string& body) {
  return R"({"t":"frame","id":)" + std::to_string(id) + R"(,"body":")" + body + R"("})";
}

// A frame on an established channel that does not open, or is no base64 at
// all, closes the channel: the relay is told after the channel's "opened",
// however many answers wait ahead of it, and the channel gives back its
// thread and the device's places.
TEST(RelayUplink, AChannelTheHubClosesIsClosedAfterItsOpenedAndGivesBackAllItHeld) {
  RunningHub hub(true, RunningHub::selfSignedCredential());
  TwoDevices devices(hub);
  TestRelay relay(kSecret);
  // A marker's hello is looked up once every frame before it was handled.
  std::atomic<bool> markerLookedUp = false;
  HarnessSetup setup = devices.setup(hub);
  setup.tokenForDevice = [lookup = setup.tokenForDevice, &markerLookedUp](std::string_view device) {
    if (device == "marker") markerLookedUp = true;
    return lookup(device);
  };
  UplinkHarness harness(relay, std::move(setup));
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  devices.connect(relay);
  const std::vector<std::string> badBodies{"AAAAAAAAAAAA", "not base64!"};
  std::vector<RelayControlFramer> framers;
  for (std::size_t n = 0; n < badBodies.size(); ++n) framers.push_back(devices.sessionA->controlFramer().value());

  // While the relay reads nothing, answers without a session fill the way
  // to it, and the channels' "opened" waits behind them.
  relay.holdReads();
  for (int n = 1; n <= 6000; ++n) relay.sendToHub(R"({"t":"req","id":)" + std::to_string(n) + R"(,"path":"/x"})");
  const std::int64_t first = 1'000'000;
  for (std::size_t n = 0; n < badBodies.size(); ++n) {
    const auto id = first + static_cast<std::int64_t>(n);
    relay.sendToHub(R"({"t":"open","id":)" + std::to_string(id) + R"(,"path":"/e2e/control"})");
    relay.sendToHub(frameOn(id, base64EncodedString(framers[n].sealEstablish().value())));
    relay.sendToHub(frameOn(id, badBodies[n]));
  }
  const RelayedDevice marker{.id = "marker"};
  relay.sendToHub(R"({"t":"req","id":7000,"path":"/e2e/handshake","body":")" + marker.hello() + R"("})");
  ASSERT_TRUE(eventually([&] { return markerLookedUp.load(); }));
  relay.releaseReads();

  for (std::size_t n = 0; n < badBodies.size(); ++n) {
    SCOPED_TRACE(badBodies[n]);
    const auto id = first + static_cast<std::int64_t>(n);
    const auto told = [&] { return !placesOf(relay, "opened", id).empty() && !placesOf(relay, "close", id).empty(); };
    ASSERT_TRUE(eventually(told));
    EXPECT_EQ(placesOf(relay, "opened", id).size(), 1u);
    EXPECT_EQ(placesOf(relay, "close", id).size(), 1u);
    EXPECT_LT(placesOf(relay, "opened", id).front(), placesOf(relay, "close", id).front()) << "opened, then closed";
  }
  // The device has every one of its channels again, and only their bridges run.
  for (std::size_t n = 0; n < RelayUplink::maxControlChannelsPerDevice; ++n) {
    EXPECT_TRUE(isChallenge(firstWord(relay, *devices.sessionA, 2'000'000 + static_cast<std::int64_t>(n)))) << n;
  }
  EXPECT_TRUE(
      eventually([&] { return harness.uplink().runningWorkers() == RelayUplink::maxControlChannelsPerDevice; }));
}

// A channel the hub closes is told closed once: what the device sent before
// the relay heard of the close, whether it comes before the close is out or
// crosses it, is let go, not answered with a close of its own, so that a
// relay that reuses the id the moment it reads the close has its new
// channel served.
TEST(RelayUplink, AChannelTheHubClosesIsToldClosedOnceAndItsIdServesAgainAtOnce) {
  ClockedDevices clocked;
  ASSERT_TRUE(clocked.ready());
  auto [relay, devices, clock, harness] = clocked.parts();
  auto& a = *devices.sessionA;
  const std::int64_t id = 1'000'000;
  ASSERT_TRUE(isChallenge(firstWord(relay, a, id)));
  auto reopened = a.controlFramer();
  ASSERT_TRUE(reopened);
  relay.answerOnce(R"({"t":"close","id":1000000})",
                   {R"({"t":"open","id":1000000,"path":"/e2e/control"})",
                    frameOn(id, base64EncodedString(reopened->sealEstablish().value()))});
  // The first does not open: the hub closes the channel. The second, the
  // device's next, is on its way before the relay can read that close.
  relay.sendToHub(std::vector{frameOn(id, "AAAAAAAAAAAA"), frameOn(id, "AAAAAAAAAAAA")});

  // The new channel's first word, after the old one's.
  ASSERT_TRUE(eventually([&] { return placesOf(relay, "frame", id).size() == 2; }));
  const auto second = RelayFrame::decode(relay.fromHub()[placesOf(relay, "frame", id).back()]);
  ASSERT_TRUE(second && second->bodyBytes());
  const auto word = reopened->openInbound(*second->bodyBytes());
  ASSERT_TRUE(word);
  const auto auth = decodeJSON<ControlAuth>(textOf(*word));
  EXPECT_TRUE(auth && std::holds_alternative<controlauth::Challenge>(*auth)) << textOf(*word);
  // Once the old channel's worker is gone, whatever it sent is ahead of an
  // answer asked for now.
  ASSERT_TRUE(eventually([&] { return harness.uplink().runningWorkers() == 1; }));
  relay.sendToHub(R"({"t":"req","id":7,"path":"/x"})");
  ASSERT_TRUE(harness.hubSent(R"({"t":"head","id":7,"headers":{},"status":426})"));
  EXPECT_EQ(placesOf(relay, "close", id).size(), 1u);
  EXPECT_EQ(placesOf(relay, "opened", id).size(), 2u);
}

// A device that holds its few control channels and opens another the moment
// one of them ends, whoever ends it, is served every time: the places of a
// channel are free once it is closed, not once its thread is done.
TEST(RelayUplink, ADeviceThatReopensAtOnceAsOneOfItsChannelsEndsIsServedEveryTime) {
  ClockedDevices clocked;
  ASSERT_TRUE(clocked.ready());
  auto [relay, devices, clock, harness] = clocked.parts();
  auto& a = *devices.sessionA;
  std::deque<std::int64_t> held;
  std::int64_t id = 1'000'000;
  for (std::size_t n = 0; n < RelayUplink::maxControlChannelsPerDevice; ++n) {
    held.push_back(++id);
    ASSERT_TRUE(isChallenge(firstWord(relay, a, id))) << n;
  }
  const std::vector<std::pair<std::string, std::function<std::string(std::int64_t)>>> endings{
      {"the relay closes it",
       [](std::int64_t channel) { return R"({"t":"close","id":)" + std::to_string(channel) + "}"; }},
      {"the hub closes it", [](std::int64_t channel) { return frameOn(channel, "AAAAAAAAAAAA"); }},
  };
  for (int round = 0; round < 30; ++round) {
    const auto& [how, ending] = endings[static_cast<std::size_t>(round) % endings.size()];
    SCOPED_TRACE(how + ", round " + std::to_string(round));
    clock.advance(RelayUplink::controlEstablishRate.refill);  // the rate never refuses here
    const auto ended = held.front();
    held.pop_front();
    held.push_back(++id);
    ASSERT_TRUE(isChallenge(firstWord(relay, a, id, ending(ended))));
  }
}

// What the hub sent on stream `id`, as "t", or "t status" for a head.
std::map<std::int64_t, std::vector<std::string>> sentById(const std::vector<std::string>& sent) {
  std::map<std::int64_t, std::vector<std::string>> byId;
  for (const auto& text : sent) {
    auto frame = RelayFrame::decode(text);
    if (!frame || !frame->id) continue;
    byId[*frame->id].push_back(frame->t == "head" ? "head " + std::to_string(frame->status.value_or(0)) : frame->t);
  }
  return byId;
}

// A relay that floods frames without a session far faster than the link's
// writer sends their answers (the relay reads slowly): the hub's reader
// holds back while the answers pile up, so the flood waits in the relay's
// buffers and every frame is answered, well past the answers' bound. A
// sealed request under no session is answered 421, a frame for an id the
// hub does not know is closed, and each bare open is opened (and closed
// once pushed out of its pool). A paired device's control channel opened
// behind the flood is opened and bridged, and the link stays up.
TEST(RelayUplink, EveryFrameIsAnsweredWhileTheLinksWriterFallsFarBehind) {
  RunningHub hub(true, RunningHub::selfSignedCredential());
  TwoDevices devices(hub);
  // It reads the link a small frame at a time, some thousands a second: the
  // hub's reader takes the flood far faster.
  TestRelay relay(kSecret, {.readBytesPerSecond = 1024 * 1024});
  HarnessSetup setup = devices.setup(hub);
  setup.timing.establishTimeout = 10min;  // no bare open is overdue meanwhile
  setup.timing.pingInterval = 10min;      // nor is the link's end the point
  UplinkHarness harness(relay, std::move(setup));
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  devices.connect(relay);
  auto framer = devices.sessionA->controlFramer();
  ASSERT_TRUE(framer);
  const auto before = relay.fromHubCount();

  const RelayedDevice stranger{};  // no handshake: its session is all zeros
  const auto stale = stranger.request(1, "/active");
  constexpr std::int64_t perKind = 30'000;
  constexpr std::int64_t first = 10'000'000;  // past the relay's own streams
  for (std::int64_t id = first; id < first + 3 * perKind; ++id) {
    const auto text = std::to_string(id);
    if (id % 3 == 0) relay.sendToHub(R"({"t":"req","id":)" + text + R"(,"path":"/e2e","body":")" + stale + R"("})");
    if (id % 3 == 1) relay.sendToHub(frameOn(id, "AAAAAAAAAAAA"));
    if (id % 3 == 2) relay.sendToHub(R"({"t":"open","id":)" + text + R"(,"path":"/e2e/control"})");
  }
  const std::int64_t channel = 1'000'000;
  relay.sendToHub(R"({"t":"open","id":1000000,"path":"/e2e/control"})");
  relay.sendToHub(frameOn(channel, base64EncodedString(framer->sealEstablish().value())));

  // Each bare open but the last few in the pool is closed as the next comes
  // (the channel's open included).
  const auto gaveWay = static_cast<std::size_t>(perKind) - RelayUplink::maxPendingOpens + 1;
  // The answers' frames (a refusal is a head and an end), then the
  // channel's "opened" and its first word, which come behind them.
  const auto frames = 4 * static_cast<std::size_t>(perKind) + gaveWay + 2;
  ASSERT_TRUE(eventually([&] { return relay.fromHubCount() >= before + frames; }, 300s))
      << relay.fromHubCount() - before << " of " << frames;
  auto byId = sentById(relay.fromHub());
  std::size_t closedOpens = 0;
  for (std::int64_t id = first; id < first + 3 * perKind; ++id) {
    const auto& sent = byId[id];
    if (id % 3 == 0) {
      ASSERT_EQ(sent, (std::vector<std::string>{"head 421", "end"})) << id;
    } else if (id % 3 == 1) {
      ASSERT_EQ(sent, (std::vector<std::string>{"close"})) << id;
    } else {
      ASSERT_FALSE(sent.empty()) << id;
      ASSERT_EQ(sent.front(), "opened") << id;
      closedOpens += sent.size() == 2 && sent.back() == "close";
    }
  }
  EXPECT_EQ(closedOpens, gaveWay);
  ASSERT_EQ(byId[channel], (std::vector<std::string>{"opened", "frame"}));
  const auto word = framer->openInbound(*firstFrameFor(relay, channel));
  ASSERT_TRUE(word);
  const auto auth = decodeJSON<ControlAuth>(textOf(*word));
  EXPECT_TRUE(auth && std::holds_alternative<controlauth::Challenge>(*auth)) << textOf(*word);
  EXPECT_EQ(relay.uplinkConnections(), 1);
  EXPECT_EQ(harness.changes(), (std::vector<bool>{true}));
}

// Opens whose establish deadline, by the uplink's steady clock, passes as
// the relay closes each and opens its id anew: an old open the hub closed
// is told closed ahead of the new one's "opened", never behind it, and the
// new open is not closed before its own deadline, then once.
TEST(RelayUplink, AnOpenThatExpiresAsTheRelayReusesItsIdIsToldClosedOnce) {
  TestRelay relay(kSecret);
  SteppedClock clock;
  RelayUplinkTiming timing;
  timing.steadyNow = clock.reader();
  timing.establishTimeout = 50ms;  // also the longest the sweep waits to read the clock again
  UplinkHarness harness(relay, {.timing = timing});
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  constexpr std::int64_t ids = 500;
  const auto open = [&](std::int64_t id) {
    relay.sendToHub(R"({"t":"open","id":)" + std::to_string(id) + R"(,"path":"/e2e/control"})");
  };
  const auto everyId = [&](auto holds) {
    auto byId = sentById(relay.fromHub());
    for (std::int64_t id = 1; id <= ids; ++id) {
      if (!holds(byId[id])) return false;
    }
    return true;
  };
  const auto opened = [](const std::vector<std::string>& sent) { return std::ranges::count(sent, "opened"); };
  // Only the sweep reads the clock once the opens are noted: one more read
  // is a sweep that saw every one of them.
  const auto swept = [&] {
    const auto before = clock.reads.load();
    return eventually([&] { return clock.reads.load() > before; });
  };
  for (std::int64_t id = 1; id <= ids; ++id) open(id);
  ASSERT_TRUE(eventually([&] { return everyId([&](const auto& sent) { return opened(sent) == 1; }); }));
  ASSERT_TRUE(swept());
  EXPECT_TRUE(everyId([](const auto& sent) { return sent.size() == 1; })) << "closed before the clock moved";

  clock.advance(timing.establishTimeout);  // every open is overdue
  for (std::int64_t id = 1; id <= ids; ++id) {
    relay.sendToHub(R"({"t":"close","id":)" + std::to_string(id) + "}");
    open(id);
  }
  ASSERT_TRUE(eventually([&] { return everyId([&](const auto& sent) { return opened(sent) == 2; }); }));
  ASSERT_TRUE(swept());
  auto byId = sentById(relay.fromHub());
  for (std::int64_t id = 1; id <= ids; ++id) {
    ASSERT_EQ(byId[id].back(), "opened") << id << ": the new open was closed before its deadline";
  }

  clock.advance(timing.establishTimeout);  // the new opens are overdue
  ASSERT_TRUE(eventually([&] { return everyId([](const auto& sent) { return sent.back() == "close"; }); }));
  byId = sentById(relay.fromHub());
  const std::vector<std::string> closedFirst{"opened", "close", "opened", "close"};
  const std::vector<std::string> reopenedFirst{"opened", "opened", "close"};
  for (std::int64_t id = 1; id <= ids; ++id) {
    EXPECT_TRUE(byId[id] == closedFirst || byId[id] == reopenedFirst) << id << ": " << testing::PrintToString(byId[id]);
  }
}

// What a device sends on a channel whose local connection is not made yet
// waits for it, bounded by what the messages cost, not by their text alone.
// Here the channel's "opened", which its local connection waits for, is
// stuck behind answers a relay that stopped reading has not taken: a flood
// of empty messages closes the channel once their cost passes the
// connection's bound, and its places serve the device's next channel at once.
TEST(RelayUplink, EmptyMessagesWaitingForTheLocalConnectionMeetItsBound) {
  RunningHub hub(true, RunningHub::selfSignedCredential());
  TwoDevices devices(hub);
  // Small socket buffers, so that what it does not read soon stops the
  // link's writes; fast once it reads again.
  TestRelay relay(kSecret, {.readBytesPerSecond = 256 * 1024 * 1024});
  std::atomic<bool> markerLookedUp = false;
  HarnessSetup setup = devices.setup(hub);
  setup.tokenForDevice = [lookup = setup.tokenForDevice, &markerLookedUp](std::string_view device) {
    if (device == "marker") markerLookedUp = true;
    return lookup(device);
  };
  setup.timing.writeTimeout = 10min;  // the link outlasts the hold
  setup.timing.pingInterval = 10min;
  UplinkHarness harness(relay, std::move(setup));
  ASSERT_TRUE(eventually([&] { return harness.connected(); }));
  devices.connect(relay);
  auto& a = *devices.sessionA;
  // All but one of the device's control channels, bridged.
  for (std::int64_t n = 1; n < static_cast<std::int64_t>(RelayUplink::maxControlChannelsPerDevice); ++n) {
    ASSERT_TRUE(isChallenge(firstWord(relay, a, 100 + n))) << n;
  }

  relay.holdReads();
  // Refusals the relay does not take in (within the mark at which the reader
  // would hold back): the link's writes stop moving.
  for (std::size_t id = 1; id <= RelaySessionlessAnswers::roomMark - 100; ++id) {
    relay.sendToHub(R"({"t":"req","id":)" + std::to_string(id) + R"(,"path":"/x"})");
  }
  const std::int64_t flooded = 200'000;
  auto framer = a.controlFramer();
  ASSERT_TRUE(framer);
  relay.sendToHub(R"({"t":"open","id":200000,"path":"/e2e/control"})");
  relay.sendToHub(frameOn(flooded, base64EncodedString(framer->sealEstablish().value())));
  const auto bound = WebSocketOptions{}.maxQueuedBytes / queuedCost({false, {}});
  for (std::size_t sent = 0; sent <= bound; ++sent) {
    relay.sendToHub(frameOn(flooded, base64EncodedString(framer->sealOutbound({}).value())));
  }
  // The device's next channel, established while the flood still waits.
  const std::int64_t next = 200'001;
  auto nextFramer = a.controlFramer();
  ASSERT_TRUE(nextFramer);
  relay.sendToHub(R"({"t":"open","id":200001,"path":"/e2e/control"})");
  relay.sendToHub(frameOn(next, base64EncodedString(nextFramer->sealEstablish().value())));
  const RelayedDevice marker{.id = "marker"};
  relay.sendToHub(R"({"t":"req","id":300000,"path":"/e2e/handshake","body":")" + marker.hello() + R"("})");
  ASSERT_TRUE(eventually([&] { return markerLookedUp.load(); }, 120s));
  relay.releaseReads();

  ASSERT_TRUE(eventually([&] { return firstFrameFor(relay, next).has_value(); }, 120s));
  const auto word = nextFramer->openInbound(*firstFrameFor(relay, next));
  ASSERT_TRUE(word);
  const auto auth = decodeJSON<ControlAuth>(textOf(*word));
  EXPECT_TRUE(auth && std::holds_alternative<controlauth::Challenge>(*auth)) << textOf(*word);
  ASSERT_TRUE(eventually([&] { return !placesOf(relay, "close", flooded).empty(); }));
  EXPECT_EQ(placesOf(relay, "close", flooded).size(), 1u);
  EXPECT_LT(placesOf(relay, "opened", flooded).front(), placesOf(relay, "close", flooded).front());
}

}  // namespace
}  // namespace dovel::test
