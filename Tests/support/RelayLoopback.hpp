#pragma once

// An in-process stand-in for the relay and the hub's uplink: the device
// session's POSTs go straight to a real RelayE2EPeer.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DovelKit/Relay/RelayE2EPeer.hpp"
#include "DovelKit/Relay/RelayE2ETransport.hpp"

namespace dovel::test {

inline const std::string relayBase = "https://relay.test/h/hub-1/";
inline const std::string relayHubId = "hub-1";

class RelayLoopback : public RelayE2ETransport {
 public:
  struct Answer {
    int status = 0;
    Bytes body;
  };
  // What the hub answers to an opened request: status, headers and body
  // pieces, or raw response bytes that replace the sealed frames.
  struct HubAnswer {
    int status = 200;
    RelayE2E::Headers headers;
    std::vector<Bytes> chunks;
  };
  using Handler = std::function<HubAnswer(const RelayE2EPeer::OpenedRequest&)>;
  using RawResponder = std::function<Answer(RelayE2EPeer::OpenedRequest&)>;

  explicit RelayLoopback(RelayE2EPeer& peer) : peer_(peer) {}

  Handler handler = [](const RelayE2EPeer::OpenedRequest& request) {
    return HubAnswer{200, {{"x-path", request.path}}, {bytesOf("ok")}};
  };
  RawResponder raw;                   // when set, answers /e2e itself
  std::function<void()> onHandshake;  // runs before the peer sees a hello
  std::atomic<int> handshakes{0};
  std::atomic<int> requests{0};
  std::atomic<int> refuseStatus{0};  // when non-zero, every POST gets it
  std::mutex mutex;
  std::vector<std::uint64_t> reqIds;  // guarded by mutex
  double now = 1000;

  // The whole answer to one POST, which `postStreaming` then hands over.
  virtual Expected<Answer, RelayE2EError> post(const std::string& url, std::string_view, const Bytes& body) {
    if (refuseStatus != 0) return Answer{refuseStatus, {}};
    if (url == relayBase.substr(0, relayBase.size() - 1) + "/e2e/handshake") {
      ++handshakes;
      if (onHandshake) onHandshake();
      auto reply = peer_.completeHandshake(body, now);
      if (!reply) return Answer{401, {}};
      return Answer{200, *reply};
    }
    ++requests;
    auto opened = peer_.openRequest(body, now);
    if (!opened) {
      return Answer{opened.error() == RelayE2E::Failure::unknownSession ? 421 : 400, {}};
    }
    {
      std::lock_guard lock(mutex);
      reqIds.push_back(opened->reqId);
    }
    if (raw) return raw(*opened);
    HubAnswer answer = handler(*opened);
    Bytes out = opened->answer.head(answer.status, answer.headers).value();
    auto append = [&](const Bytes& frame) { out.insert(out.end(), frame.begin(), frame.end()); };
    for (const auto& chunk : answer.chunks) append(opened->answer.chunk(chunk).value());
    append(opened->answer.fin().value());
    return Answer{200, out};
  }

  // Delivers the answer of `post` one byte at a time.
  Expected<std::monostate, RelayE2EError> postStreaming(
      const std::string& url, std::string_view contentType, const Bytes& body, const std::function<bool(int)>& onStatus,
      const std::function<bool(const std::uint8_t*, std::size_t)>& onBytes) override {
    auto answer = post(url, contentType, body);
    if (!answer) return answer.error();
    if (!onStatus(answer->status)) return std::monostate{};
    for (auto byte : answer->body) {
      if (!onBytes(&byte, 1)) break;
    }
    return std::monostate{};
  }

 private:
  RelayE2EPeer& peer_;
};

}  // namespace dovel::test
