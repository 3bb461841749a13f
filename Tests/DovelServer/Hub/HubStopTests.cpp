// Stopping the hub with devices on their control channels: it says goodbye
// to each and waits for their answers, but a device that never answers (a
// phone that left the network) holds the stop up only as long as the bound
// on that wait.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/ControlAuth.hpp"
#include "support/Eventually.hpp"
#include "support/HubThread.hpp"
#include "support/RunningHub.hpp"
#include "support/TestWebSocket.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;

// Far longer than any test waits: only the bound under test can end a wait.
constexpr milliseconds kNever{600'000};

// A hub over TLS whose stop waits on its devices' answers for `answerBound`.
class StoppingHub {
 public:
  explicit StoppingHub(milliseconds answerBound)
      : server({store, pairing, records}, {.devicePort = 0,
                                           .adminPort = std::nullopt,
                                           .publicHost = kPublicHost,
                                           .tlsCredential = RunningHub::selfSignedCredential(),
                                           .options = options(answerBound)}) {
    thread = startOnThread(server, result, ports);
  }
  ~StoppingHub() {
    if (thread.joinable()) thread.join();
  }

  // A paired device on its control channel, past the challenge.
  std::unique_ptr<TestWebSocket> device(const std::string& deviceId) {
    const double now = PairingService::systemNow();
    const auto session =
        pairing->pair(PairRequest{pairing->currentPairingToken(now), deviceId, deviceId, "ipad"}, now)->sessionToken;
    auto socket = TestWebSocket::open(ports.devicePort, true);
    if (!socket) return nullptr;
    auto challenge = decodeJSON<ControlAuth>(socket->receive().value_or(""));
    const auto* asked = challenge ? std::get_if<controlauth::Challenge>(&*challenge) : nullptr;
    if (!asked) return nullptr;
    const auto mac = DovelCrypto::challengeResponse(session, asked->nonce);
    socket->sendText(*encodeJSON(ControlAuth{controlauth::Response{deviceId, mac}}));
    if (socket->receive() != R"({"type":"accepted"})") return nullptr;
    return socket;
  }

  // Stops the hub as the application's quit does, from another thread.
  std::future<void> stop() {
    return std::async(std::launch::async, [this] {
      server.stop();
      thread.join();
    });
  }

  TemporaryFolder folder;
  std::shared_ptr<HubStore> store = std::make_shared<HubStore>(folder.path());
  std::shared_ptr<PairingService> pairing = std::make_shared<PairingService>("Test Mac", kWriteToken, folder.path());
  std::shared_ptr<WidgetDataStore> records = std::make_shared<WidgetDataStore>(folder.path() / "WidgetData");
  DovelHubServer server;
  HubPorts ports;
  std::optional<ServerError> result;
  std::thread thread;

 private:
  static HubServerOptions options(milliseconds answerBound) {
    HubServerOptions options;
    options.server.stopOnSignals = false;
    options.server.threads = 2;
    options.server.timeouts.shutdownGrace = kNever;
    options.server.timeouts.webSocketClose = kNever;
    options.server.timeouts.webSocketCloseOnStop = answerBound;
    return options;
  }
};

bool finished(const std::future<void>& stopping) {
  return stopping.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(HubStop, DevicesThatNeverAnswerTheCloseHoldTheStopOnlyForTheBound) {
  StoppingHub hub(milliseconds(20));
  auto first = hub.device("phone");
  auto second = hub.device("tablet");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(eventually([&] { return hub.server.connectedControlDeviceIds().size() == 2; }));

  auto stopping = hub.stop();
  // Neither device reads or answers; the stop ends by itself.
  const bool stopped = eventually([&] { return finished(stopping); });
  EXPECT_TRUE(stopped) << "the stop waits on silent devices";
  if (!stopped) {
    first->drop();
    second->drop();
  }
  stopping.wait();
  EXPECT_FALSE(hub.result);
}

TEST(HubStop, DevicesThatAnswerTheCloseEndTheStopWithTheirAnswers) {
  // The bound never comes: the answers alone end the wait.
  StoppingHub hub(kNever);
  auto first = hub.device("phone");
  auto second = hub.device("tablet");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(eventually([&] { return hub.server.connectedControlDeviceIds().size() == 2; }));

  auto stopping = hub.stop();
  // Each reads what is still on its way, then answers the hub's close.
  auto answer = [](TestWebSocket& device) {
    while (device.receive()) {
    }
  };
  std::thread one([&] { answer(*first); });
  std::thread other([&] { answer(*second); });
  one.join();
  other.join();
  EXPECT_TRUE(eventually([&] { return finished(stopping); })) << "the answers end the stop";
  stopping.wait();
  EXPECT_FALSE(hub.result);
}

}  // namespace
}  // namespace dovel::test
