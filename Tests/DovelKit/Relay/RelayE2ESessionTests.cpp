/*
 * Drives RelayE2ESession, the device side, against a real RelayE2EPeer through a RelayLoopback
 * transport built on the fixture's peer. The session owns its transport, and the fixture keeps a
 * raw pointer to read its counters (handshakes, requests, reqIds) and to set its hooks
 * (onHandshake, raw, handler, now). Tests cover one handshake shared by many calls, request
 * numbering, retry after the hub forgets a session, checks on every response frame, streaming, the
 * control channel and the URLs derived from the base.
 */
#include "DovelKit/Relay/RelayE2ESession.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Relay/RelayE2EHandshake.hpp"
#include "support/FrameForge.hpp"
#include "support/RelayLoopback.hpp"

namespace dovel {
namespace {

using RelayE2E::Failure;
using test::RelayLoopback;

class RelayE2ESessionTest : public ::testing::Test {
 protected:
  // The peer pairs only device-1, with token-1, so a wrong token or any other device is refused.
  RelayE2EPeer peer{test::relayHubId, [](std::string_view deviceId) -> std::optional<std::string> {
                      if (deviceId == "device-1") return std::string("token-1");
                      return std::nullopt;
                    }};
  // The pointer stays valid only while the session from the last makeSession lives, and each call
  // repoints it.
  RelayLoopback* relay = nullptr;  // owned by session

  std::unique_ptr<RelayE2ESession> makeSession(std::string token = "token-1", std::string base = test::relayBase) {
    auto transport = std::make_unique<RelayLoopback>(peer);
    relay = transport.get();
    return std::make_unique<RelayE2ESession>(std::move(base), "device-1", std::move(token), std::move(transport));
  }

  // Copies under the transport's mutex, because sends on other threads append to reqIds.
  std::vector<std::uint64_t> reqIds() {
    std::lock_guard lock(relay->mutex);
    return relay->reqIds;
  }

  // Protocol failures reach callers wrapped in RelayE2EError, so expectations are built the same
  // way.
  static RelayE2EError failure(Failure f) { return RelayE2EError::protocol(f); }
};

TEST_F(RelayE2ESessionTest, HandshakesOnceAndNumbersRequests) {
  auto session = makeSession();
  EXPECT_EQ(session->hubId(), "hub-1");
  auto first = session->send("GET", "/active", {}, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->headers.at("x-path"), "/active");
  EXPECT_EQ(first->body, bytesOf("ok"));
  auto framer = session->controlFramer();
  ASSERT_TRUE(framer);
  // The control framer takes a request id from the same counter as requests, so it gets 2 and the
  // next send gets 3.
  EXPECT_EQ(framer->reqId(), 2u);
  ASSERT_TRUE(session->send("POST", "/api/pulse", {}, bytesOf("{}")));
  EXPECT_EQ(relay->handshakes, 1);
  // The framer's id 2 is absent because only requests are listed, and no second handshake was
  // needed.
  EXPECT_EQ(reqIds(), (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(RelayE2ESessionTest, ConcurrentCallersShareOneHandshake) {
  auto session = makeSession();
  std::atomic<bool> release{false};
  // The hook holds the first handshake open until every caller has started, so they all find it in
  // progress.
  relay->onHandshake = [&] {
    while (!release) std::this_thread::yield();
  };
  std::vector<std::thread> callers;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      if (session->send("GET", "/active", {}, {})) ++succeeded;
    });
  }
  while (relay->handshakes == 0) std::this_thread::yield();
  // Released only once a handshake has begun, so the callers really overlap it.
  release = true;
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(succeeded, 4);
  // One handshake served all four, and the ids 1 to 4 are each used once, in whatever order the
  // threads ran.
  EXPECT_EQ(relay->handshakes, 1);
  auto ids = reqIds();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

TEST_F(RelayE2ESessionTest, RefusedHandshakeLeavesNoSession) {
  auto session = makeSession("wrong-token");
  // The hub's refusal surfaces as HTTP 401, and nothing is cached: connect tries again, which
  // makes two handshakes.
  EXPECT_EQ(session->send("GET", "/active", {}, {}).error(), RelayE2EError::http(401));
  EXPECT_EQ(session->connect().error(), RelayE2EError::http(401));
  EXPECT_EQ(relay->handshakes, 2);
  EXPECT_EQ(peer.sessionCount(), 0u);
}

TEST_F(RelayE2ESessionTest, BadRepliesFailTheHandshake) {
  struct Case {
    std::function<void(RelayE2E::Reply&)> change;
    Failure expected;
  };
  // The first three cases break the form of the reply (version, 15-byte session id, 31-byte key)
  // and fail as handshakeFailed. Only a changed MAC fails as authFailed. Setting mac[0] to '1' if
  // it was '0', else to '0', always changes it.
  std::vector<Case> cases = {
      {[](RelayE2E::Reply& r) { r.v = 2; }, Failure::handshakeFailed},
      {[](RelayE2E::Reply& r) { r.sessionId = base64URLEncodedString(Bytes(15, 1)); }, Failure::handshakeFailed},
      {[](RelayE2E::Reply& r) { r.pub = base64EncodedString(Bytes(31, 1)); }, Failure::handshakeFailed},
      {[](RelayE2E::Reply& r) { r.mac[0] = r.mac[0] == '0' ? '1' : '0'; }, Failure::authFailed},
  };
  for (const auto& c : cases) {
    // A relay in the middle that rewrites the hub's reply.
    class Rewriting : public RelayLoopback {
     public:
      using RelayLoopback::RelayLoopback;
      std::function<void(RelayE2E::Reply&)> change;
      Expected<Answer, RelayE2EError> post(const std::string& url, std::string_view type, const Bytes& body) override {
        auto answer = RelayLoopback::post(url, type, body);
        // Only a successful handshake reply is rewritten; request posts and refusals pass through
        // untouched.
        if (!url.ends_with("/e2e/handshake") || !answer || answer->status != 200) return answer;
        auto reply = decodeJSON<RelayE2E::Reply>(textOf(answer->body)).value();
        change(reply);
        return Answer{200, bytesOf(encodeJSON(reply).value())};
      }
    };
    auto transport = std::make_unique<Rewriting>(peer);
    transport->change = c.change;
    RelayE2ESession session(test::relayBase, "device-1", "token-1", std::move(transport));
    EXPECT_EQ(session.connect().error(), failure(c.expected)) << RelayE2E::failureName(c.expected);
  }
}

TEST_F(RelayE2ESessionTest, UnknownSessionRehandshakesOnce) {
  auto session = makeSession();
  ASSERT_TRUE(session->send("GET", "/active", {}, {}));
  ASSERT_TRUE(session->send("GET", "/active", {}, {}));
  // 32 newer sessions push this one out of the hub's table.
  for (int i = 0; i < 32; ++i) {
    auto transport = std::make_unique<RelayLoopback>(peer);
    transport->now = 2000 + i;
    RelayE2ESession other(test::relayBase, "device-1", "token-1", std::move(transport));
    ASSERT_TRUE(other.connect());
  }
  // At 3000 the first session is gone from the hub, so the send must handshake again and retry.
  relay->now = 3000;
  auto answer = session->send("GET", "/active", {}, {});
  ASSERT_TRUE(answer);
  EXPECT_EQ(relay->handshakes, 2);
  // Four posts reached the relay: two requests, the refused one and the retry. Only three ids are
  // listed.
  EXPECT_EQ(relay->requests, 4);
  EXPECT_EQ(reqIds(), (std::vector<std::uint64_t>{1, 2, 1}));  // the retry is request 1 of the new session
}

TEST_F(RelayE2ESessionTest, SecondUnknownSessionFails) {
  // Every request is answered 421, also after the new handshake.
  class Forgetful : public RelayLoopback {
   public:
    using RelayLoopback::RelayLoopback;
    Expected<Answer, RelayE2EError> post(const std::string& url, std::string_view type, const Bytes& body) override {
      if (url.ends_with("/e2e/handshake")) return RelayLoopback::post(url, type, body);
      ++requests;
      // 421 stands for a session the hub does not know, and here it comes back even for a fresh
      // session.
      return Answer{421, {}};
    }
  };
  auto transport = std::make_unique<Forgetful>(peer);
  auto* forgetful = transport.get();
  RelayE2ESession forgotten(test::relayBase, "device-1", "token-1", std::move(transport));
  // After one new handshake and one retry, a second 421 is returned as unknownSession instead of
  // looping.
  EXPECT_EQ(forgotten.send("GET", "/active", {}, {}).error(), failure(Failure::unknownSession));
  EXPECT_EQ(forgetful->handshakes, 2);
  EXPECT_EQ(forgetful->requests, 2);
  // The new session stays: the next call needs no handshake.
  EXPECT_TRUE(forgotten.connect());
  EXPECT_EQ(forgetful->handshakes, 2);
}

TEST_F(RelayE2ESessionTest, InvalidateOnlyTheCurrentSession) {
  auto session = makeSession();
  auto framer = session->controlFramer().value();
  RelayE2E::SessionId other = framer.sessionId();
  other[0] ^= 1;
  // An id that is not the current session's is ignored, so connect reuses the session.
  session->invalidate(other);
  ASSERT_TRUE(session->connect());
  EXPECT_EQ(relay->handshakes, 1);
  // Invalidating the current id drops it, and the next connect handshakes again.
  session->invalidate(framer.sessionId());
  ASSERT_TRUE(session->connect());
  EXPECT_EQ(relay->handshakes, 2);
}

// Response frames as a misbehaving hub or relay might send them, sealed
// at any counter, past the order the hub's own answers keep.
Bytes forged(const RelayE2EPeer::Session& s, std::uint64_t reqId, RelayE2E::FrameType type, std::uint32_t counter,
             const Bytes& plaintext) {
  // These frames are length-prefixed like the hub's answer stream and sealed with the s2c key, so
  // only their content or order is wrong.
  return RelayE2E::FrameForge::seal(type, s.sessionId, reqId, counter, plaintext, s.keyS2C).lengthPrefixed();
}
Bytes head(const RelayE2EPeer::Session& s, std::uint64_t reqId, int status, const RelayE2E::Headers& headers) {
  return forged(s, reqId, RelayE2E::FrameType::head, 0, RelayE2E::encodeHead(status, headers));
}
Bytes chunk(const RelayE2EPeer::Session& s, std::uint64_t reqId, std::uint32_t counter, const Bytes& body) {
  return forged(s, reqId, RelayE2E::FrameType::chunk, counter, body);
}
Bytes fin(const RelayE2EPeer::Session& s, std::uint64_t reqId, std::uint32_t counter) {
  return forged(s, reqId, RelayE2E::FrameType::fin, counter, {});
}

class ResponseTest : public RelayE2ESessionTest {
 protected:
  using Build = std::function<Bytes(RelayE2EPeer::OpenedRequest&)>;
  // The raw hook replaces the hub's answer body with whatever build returns. Capturing build by
  // reference holds because send completes before answerWith returns.
  Expected<RelayE2ESession::Response, RelayE2EError> answerWith(const Build& build) {
    auto session = makeSession();
    relay->raw = [&](RelayE2EPeer::OpenedRequest& r) { return RelayLoopback::Answer{200, build(r)}; };
    return session->send("GET", "/active", {}, {});
  }
  static Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  }
};

TEST_F(ResponseTest, FramesInOrder) {
  auto response = answerWith([](auto& r) {
    return join({r.answer.head(201, {{"k", "v"}}).value(), r.answer.chunk(bytesOf("ab")).value(),
                 r.answer.chunk(bytesOf("cd")).value(), r.answer.fin().value(),
                 chunk(*r.session, r.reqId, 9, bytesOf("ignored"))});
  });
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->headers, (RelayE2E::Headers{{"k", "v"}}));
  EXPECT_EQ(response->body, bytesOf("abcd"));
}

TEST_F(ResponseTest, RejectsReorderedForeignTruncatedAndTamperedFrames) {
  struct Case {
    const char* name;
    Build build;
    Failure expected;
  };
  // Each case names the one error it must produce, which shows the order in which checks run: the
  // size prefix before the frame, ids before authentication, counters before content.
  std::vector<Case> cases = {
      {"reordered",
       [](const auto& r) {
         const auto& s = *r.session;
         return join({head(s, r.reqId, 200, {}), chunk(s, r.reqId, 2, bytesOf("cd")),
                      chunk(s, r.reqId, 1, bytesOf("ab")), fin(s, r.reqId, 3)});
       },
       Failure::counterGap},
      {"replayed chunk",
       [](const auto& r) {
         const auto& s = *r.session;
         auto piece = chunk(s, r.reqId, 1, bytesOf("ab"));
         return join({head(s, r.reqId, 200, {}), piece, piece, fin(s, r.reqId, 2)});
       },
       Failure::counterGap},
      {"other request",
       [](const auto& r) {
         return join({head(*r.session, r.reqId + 1, 200, {}), fin(*r.session, r.reqId + 1, 1)});
       },
       Failure::badFrame},
      {"other session",
       [](const auto& r) {
         // The same keys under session id 7 still fail as badFrame, because the id itself does not
         // match.
         RelayE2EPeer::Session other(RelayE2E::SessionId{7}, "x", r.session->keyC2S, r.session->keyS2C, 0);
         return join({head(other, r.reqId, 200, {}), fin(other, r.reqId, 1)});
       },
       Failure::badFrame},
      {"no head",
       [](const auto& r) {
         // A stream that starts without a head is reported as truncated.
         return join({chunk(*r.session, r.reqId, 0, bytesOf("x")), fin(*r.session, r.reqId, 1)});
       },
       Failure::truncated},
      {"second head",
       [](const auto& r) {
         // A second head that is properly sealed at the next counter fails as badResponse, not as
         // a counter or authentication error.
         return join({head(*r.session, r.reqId, 200, {}),
                      RelayE2E::FrameForge::seal(RelayE2E::FrameType::head, r.session->sessionId, r.reqId, 1,
                                                 RelayE2E::encodeHead(200, {}), r.session->keyS2C)
                          .lengthPrefixed()});
       },
       Failure::badResponse},
      {"cut in the fin",
       [](const auto& r) {
         // Dropping the last byte of the fin leaves an incomplete frame, so the response is
         // truncated.
         Bytes cut = fin(*r.session, r.reqId, 1);
         cut.pop_back();
         return join({head(*r.session, r.reqId, 200, {}), cut});
       },
       Failure::truncated},
      {"tampered",
       [](const auto& r) {
         Bytes tampered = head(*r.session, r.reqId, 200, {});
         tampered.back() ^= 1;
         return join({tampered, fin(*r.session, r.reqId, 1)});
       },
       Failure::authFailed},
      {"wrong key",
       [](const auto& r) {
         // Sealing with the device's own c2s key fails authentication in the s2c direction.
         return RelayE2E::FrameForge::seal(RelayE2E::FrameType::head, r.session->sessionId, r.reqId, 0,
                                           RelayE2E::encodeHead(200, {}), r.session->keyC2S)
             .lengthPrefixed();
       },
       Failure::authFailed},
      {"too large", [](const auto&) { return RelayE2E::bigEndianBytes(std::uint32_t{RelayE2E::maxFrameBytes + 1}); },
       Failure::frameTooLarge},
  };
  for (const auto& c : cases) {
    auto response = answerWith(c.build);
    ASSERT_FALSE(response) << c.name;
    EXPECT_EQ(response.error(), failure(c.expected)) << c.name;
  }
}

TEST_F(RelayE2ESessionTest, StreamsEventsAsFramesArrive) {
  auto session = makeSession();
  // The handler's answer reaches the callback as a Head and then one StreamChunk per chunk, in
  // order.
  relay->handler = [](const auto&) {
    return RelayLoopback::HubAnswer{200, {{"content-type", "text/event-stream"}}, {bytesOf("a"), bytesOf("b")}};
  };
  std::vector<std::string> events;
  auto ended = session->openStream("GET", "/api/data/w/stream", {}, [&](const RelayE2ESession::StreamEvent& event) {
    if (auto* head = std::get_if<RelayE2E::Head>(&event)) {
      events.push_back("head " + std::to_string(head->status));
    } else {
      events.push_back("chunk " + textOf(std::get<RelayE2ESession::StreamChunk>(event).bytes));
    }
    return true;
  });
  EXPECT_TRUE(ended);
  EXPECT_EQ(events, (std::vector<std::string>{"head 200", "chunk a", "chunk b"}));

  // A stream whose connection ends before fin is truncated.
  relay->raw = [](RelayE2EPeer::OpenedRequest& r) {
    // Only a head and no fin: the head is delivered, then the stream ends as truncated.
    return RelayLoopback::Answer{200, r.answer.head(200, {}).value()};
  };
  int seen = 0;
  auto cut = session->openStream("GET", "/s", {}, [&](const auto&) { return ++seen, true; });
  EXPECT_EQ(cut.error(), failure(Failure::truncated));
  EXPECT_EQ(seen, 1);
  // A consumer that stops listening ends the stream quietly.
  relay->raw = nullptr;
  seen = 0;
  // A callback returning false after the first event ends the stream with success and no error.
  EXPECT_TRUE(session->openStream("GET", "/s", {}, [&](const auto&) { return ++seen, false; }));
  EXPECT_EQ(seen, 1);
}

TEST_F(RelayE2ESessionTest, ControlChannelThroughThePeer) {
  auto session = makeSession();
  auto framer = session->controlFramer().value();
  // The framer's establish frame and its outbound frames must open at the peer with the same
  // request id. The peer's outbound frames must open back at the framer.
  auto established = peer.openControlEstablish(framer.sealEstablish().value(), 1000);
  ASSERT_TRUE(established);
  EXPECT_EQ(established->reqId, framer.reqId());
  EXPECT_EQ(
      established->inbound.open(framer.sealOutbound(bytesOf("{\"hi\":1}")).value(), {RelayE2E::FrameType::wsframe})
          .value()
          .plaintext,
      bytesOf("{\"hi\":1}"));
  EXPECT_EQ(framer.openInbound(established->outbound.seal(RelayE2E::FrameType::wsframe, bytesOf("welcome"))->encoded()),
            bytesOf("welcome"));
}

TEST_F(RelayE2ESessionTest, Addresses) {
  struct Case {
    std::string base;
    std::string control;
    std::string hubId;
  };
  // https maps to wss and http to ws, the port is kept, a trailing slash adds no extra slash, and
  // the hub id is the path segment after /h/.
  for (const auto& c :
       std::vector<Case>{{"https://relay.test/h/abc/", "wss://relay.test/h/abc/e2e/control", "abc"},
                         {"http://relay.test:8080/h/abc", "ws://relay.test:8080/h/abc/e2e/control", "abc"}}) {
    auto session = makeSession("t", c.base);
    EXPECT_EQ(session->controlURL(), c.control);
    EXPECT_EQ(session->hubId(), c.hubId);
  }
}

}  // namespace
}  // namespace dovel
