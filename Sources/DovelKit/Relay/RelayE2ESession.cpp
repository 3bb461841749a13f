/*
 * Runs the device's side of the relay end-to-end protocol over a blocking transport. ensureState
 * hands every caller the current session and a fresh request id, running one handshake (an X25519
 * exchange checked by MACs over the session token) that all callers arriving meanwhile wait on.
 * send and runStream seal one req frame, POST it, and push the answer's bytes through
 * AnswerReader, which splits them into frames, and ResponseFrames, which checks and opens each
 * before a callback takes it. A 421 status drops that session and retries once with a new
 * handshake.
 */
#include "DovelKit/Relay/RelayE2ESession.hpp"

#include <limits>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelKit/Relay/RelayE2EHandshake.hpp"

namespace dovel {

using RelayE2E::Failure;
using RelayE2E::FrameType;

namespace {

constexpr std::string_view octetStream = "application/octet-stream";

// Removes at most one slash: "a//" becomes "a/".
std::string_view withoutTrailingSlash(std::string_view text) {
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string lastPathComponent(std::string_view base) {
  auto parsed = boost::urls::parse_uri_reference(base);
  if (!parsed) return {};
  std::string last;
  for (auto segment : parsed->segments()) {
    if (!segment.empty()) last = segment;
  }
  return last;
}

// Checks and opens the frames of one response in order, through the
// response's one owner of the inbound counter.
class ResponseFrames {
 public:
  // Which field is filled depends on `type`: a head for head, bytes for chunk, neither for fin.
  struct Step {
    FrameType type = FrameType::fin;
    RelayE2E::Head head;  // head only
    Bytes chunk;          // chunk only
  };

  ResponseFrames(const RelayE2E::SessionId& sessionId, const RelayE2E::Key& keyS2C, std::uint64_t reqId)
      : inbound_(sessionId, keyS2C, reqId) {}

  Expected<Step, Failure> take(const Bytes& encoded) {
    // Every type is taken in turn, so that a frame of a type no answer
    // carries is badResponse, as a head out of place is.
    auto opened =
        inbound_.open(encoded, {FrameType::head, FrameType::chunk, FrameType::fin, FrameType::req, FrameType::wsframe});
    if (!opened) return opened.error();
    Step step;
    step.type = opened->type;
    switch (opened->type) {
      case FrameType::head: {
        // A head is only valid as the first frame (counter 0); a head anywhere later is refused.
        if (opened->counter != 0) return Failure::badResponse;
        auto head = RelayE2E::decodeHead(opened->plaintext);
        if (!head) return head.error();
        step.head = std::move(*head);
        break;
      }
      case FrameType::chunk:
        step.chunk = std::move(opened->plaintext);
        break;
      case FrameType::fin:
        break;
      case FrameType::req:
      case FrameType::wsframe:
        // req and wsframe go from device to hub, so one arriving in an answer is refused.
        return Failure::badResponse;
    }
    return step;
  }

 private:
  RelayE2EInbound inbound_;
};

// The request's one frame: a req at counter 0 under the id just drawn,
// sealed by an owner of its own, which is fresh and so seals it.
Bytes sealedRequest(RelayE2EOutbound request, std::string_view method, std::string_view path,
                    const RelayE2E::Headers& headers, const Bytes& body) {
  // The owner is taken by value, so its counter lives only for this one seal.
  return request.seal(FrameType::req, RelayE2E::encodeReq(method, path, headers, body)).value().encoded();
}

// What a relay that answers more than the hub ever sends is told.
RelayE2EError tooLarge(const std::string& what) {
  return RelayE2EError::transport(what + ", more than the Dovel hub ever sends — is that the relay's address?");
}

// Reads one sealed answer as it arrives: splits it into frames, checks and
// opens each in turn and hands it to `onStep`, which returns false to stop
// reading. At most `maxBytes` of it are read, when given.
class AnswerReader {
 public:
  using OnStep = std::function<bool(ResponseFrames::Step&&)>;
  AnswerReader(const RelayE2E::SessionId& sessionId, const RelayE2E::Key& keyS2C, std::uint64_t reqId,
               std::optional<std::size_t> maxBytes, OnStep onStep)
      : frames_(sessionId, keyS2C, reqId), maxBytes_(maxBytes), onStep_(std::move(onStep)) {}

  // onStatus records the status and goes on only for 200, so on any other status no body is read
  // and `failure` and `stopped` stay unset; the caller reads `status` to tell which case it was.
  Expected<std::monostate, RelayE2EError> post(RelayE2ETransport& transport, const std::string& url,
                                               const Bytes& frame) {
    return transport.postStreaming(
        url, octetStream, frame,
        [this](int answered) {
          status = answered;
          return answered == 200;
        },
        [this](const std::uint8_t* data, std::size_t size) { return take(data, size); });
  }

  int status = 0;
  std::optional<RelayE2EError> failure;
  bool stopped = false;  // `onStep` stopped the reading

 private:
  // Bytes are counted before parsing, so the limit applies to raw bytes, framing included. The MiB
  // figure rounds down: a limit of 3.5 MiB reads "3 MiB".
  bool take(const std::uint8_t* data, std::size_t size) {
    read_ += size;
    if (maxBytes_ && read_ > *maxBytes_) {
      failure = tooLarge("the answer through the relay was larger than " + std::to_string(*maxBytes_ >> 20) + " MiB");
      return false;
    }
    // The parser may return several whole frames from one piece, or none while a frame is still
    // partial.
    auto frames = parser_.push(data, size);
    if (!frames) {
      failure = RelayE2EError::protocol(frames.error());
      return false;
    }
    for (const auto& encoded : *frames) {
      auto step = frames_.take(encoded);
      if (!step) {
        failure = RelayE2EError::protocol(step.error());
        return false;
      }
      // Returning false from here also stops the transport, which then reports success; `stopped`
      // is what tells this apart from a complete answer.
      if (!onStep_(std::move(*step))) {
        stopped = true;
        return false;
      }
    }
    return true;
  }

  RelayE2E::FrameParser parser_;
  ResponseFrames frames_;
  const std::optional<std::size_t> maxBytes_;
  const OnStep onStep_;
  std::size_t read_ = 0;
};

}  // namespace

// hubId_ is computed from hubBase_ after it has been moved in. This relies on hubBase_ being
// declared before hubId_.
RelayE2ESession::RelayE2ESession(std::string hubBase, std::string deviceId, std::string sessionToken,
                                 std::unique_ptr<RelayE2ETransport> transport)
    : hubBase_(std::move(hubBase)),
      hubId_(lastPathComponent(hubBase_)),
      deviceId_(std::move(deviceId)),
      sessionToken_(std::move(sessionToken)),
      transport_(std::move(transport)) {}

std::string RelayE2ESession::url(std::string_view path) const {
  std::string text(withoutTrailingSlash(hubBase_));
  text += path;
  if (!boost::urls::parse_uri(text)) return hubBase_;
  return text;
}

std::optional<std::string> RelayE2ESession::controlURL() const {
  auto parsed = boost::urls::parse_uri_reference(hubBase_);
  if (!parsed) return std::nullopt;
  boost::urls::url control(*parsed);
  // Only an http or ws scheme gives "ws". https, any other scheme, or none at all gives "wss".
  bool plain = parsed->has_scheme() && (parsed->scheme() == "http" || parsed->scheme() == "ws");
  control.set_scheme(plain ? "ws" : "wss");
  std::string path(withoutTrailingSlash(parsed->encoded_path()));
  path += DovelProtocol::Path::e2eControl;
  control.set_encoded_path(path);
  return std::string(control.buffer());
}

// Comparing ids means a retry from a caller holding an old session cannot drop a newer one another
// thread has made since.
void RelayE2ESession::invalidate(const RelayE2E::SessionId& sessionId) {
  std::lock_guard lock(mutex_);
  if (state_ && state_->state.sessionId == sessionId) state_.reset();
}

// Pre-incrementing makes 1 the first id in a session, never 0. The lock is held only while drawing
// and never across performHandshake.
Expected<RelayE2ESession::Drawn, RelayE2EError> RelayE2ESession::ensureState() {
  std::unique_lock lock(mutex_);
  auto draw = [](Established& established) { return Drawn{established.state, ++established.reqCounter}; };
  constexpr auto lastId = std::numeric_limits<std::uint64_t>::max();
  for (;;) {
    if (state_) {
      // A session whose ids are spent is dropped for a new handshake.
      if (state_->reqCounter == lastId) {
        state_.reset();
        continue;
      }
      return draw(*state_);
    }
    // Another thread is already handshaking. The shared_ptr keeps its record alive after
    // handshake_ is reset, so every waiter reads the same result or error.
    if (handshake_) {
      auto pending = handshake_;
      handshakeDone_.wait(lock, [&] { return pending->done; });
      if (pending->error) return *pending->error;
      // Between the notify and this thread waking, other waiters may have drawn the new session's
      // last id, so the loop runs again.
      if (pending->result->reqCounter == lastId) continue;
      return draw(*pending->result);
    }
    auto pending = std::make_shared<PendingHandshake>();
    // Publishing the pending record before unlocking makes later callers wait on it rather than
    // start a second handshake.
    handshake_ = pending;
    lock.unlock();
    auto result = performHandshake();
    lock.lock();
    // done, the cleared handshake_ and state_ are all set under the lock before notify_all. A
    // waiter's predicate therefore sees a finished record, and a new caller sees either state_ or
    // nothing pending.
    pending->done = true;
    handshake_.reset();
    if (result) {
      pending->result = std::make_shared<Established>(Established{*result, 0});
      state_ = pending->result;
    } else {
      pending->error = result.error();
    }
    handshakeDone_.notify_all();
    if (!result) return result.error();
    return draw(*pending->result);
  }
}

Expected<RelayE2ESession::State, RelayE2EError> RelayE2ESession::performHandshake() {
  // A new key pair for each handshake. The hello's MAC binds the token, hub id, device id and
  // pubA.
  auto keyPair = RelayE2E::X25519KeyPair::generate();
  Bytes pubA = keyPair.publicKey();
  RelayE2E::Hello hello{RelayE2E::version, deviceId_, base64EncodedString(pubA),
                        RelayE2E::helloMAC(sessionToken_, hubId_, deviceId_, pubA)};
  auto json = encodeJSON(hello);
  if (!json) return RelayE2EError::protocol(Failure::handshakeFailed);
  int status = 0;
  Bytes body;
  std::optional<RelayE2EError> failure;
  auto sent = transport_->postStreaming(
      url(DovelProtocol::Path::e2eHandshake), "application/json", bytesOf(*json),
      [&](int answered) {
        status = answered;
        return answered == 200;
      },
      [&](const std::uint8_t* data, std::size_t size) {
        // The check comes before appending, so `body` never grows past the limit; with 4096, a
        // 4000-byte body followed by 200 more bytes fails.
        if (body.size() + size > maxHandshakeReplyBytes) {
          failure = tooLarge("the relay's handshake reply was larger than " +
                             std::to_string(maxHandshakeReplyBytes >> 10) + " KiB");
          return false;
        }
        body.insert(body.end(), data, data + size);
        return true;
      });
  // This check comes before `sent` because stopping from a callback makes the transport report
  // success.
  if (failure) return *failure;
  if (!sent) return sent.error();
  if (status != 200) return RelayE2EError::http(status);

  auto failed = RelayE2EError::protocol(Failure::handshakeFailed);
  auto reply = decodeJSON<RelayE2E::Reply>(textOf(body));
  // Every malformed field gives handshakeFailed. Only a MAC mismatch gives authFailed, so bad
  // credentials can be told apart.
  if (!reply || reply->v != RelayE2E::version) return failed;
  auto sessionId = bytesFromBase64URL(reply->sessionId);
  if (!sessionId || sessionId->size() != RelayE2E::sessionIdSize) return failed;
  auto pubB = bytesFromBase64(reply->pub);
  if (!pubB || !RelayE2E::isValidPublicKey(*pubB)) return failed;
  auto expected = RelayE2E::replyMAC(sessionToken_, hubId_, deviceId_, *pubB, pubA, *sessionId);
  if (!DovelCrypto::verifyPinned(reply->mac, expected)) return RelayE2EError::protocol(Failure::authFailed);
  auto secret = keyPair.sharedSecret(*pubB);
  if (!secret) return failed;
  // Both public keys and both ids go into the derivation, giving a separate key for each
  // direction.
  auto keys = RelayE2E::deriveKeys(*secret, pubA, *pubB, hubId_, deviceId_);
  State state;
  std::copy(sessionId->begin(), sessionId->end(), state.sessionId.begin());
  state.keyC2S = keys.c2s;
  state.keyS2C = keys.s2c;
  return state;
}

Expected<std::monostate, RelayE2EError> RelayE2ESession::connect() {
  // Drawing an id here costs nothing: ids need only be unique, not dense.
  auto drawn = ensureState();
  if (!drawn) return drawn.error();
  return std::monostate{};
}

RelayE2EOutbound RelayE2ESession::requestOwner(const Drawn& drawn) {
  return {drawn.state.sessionId, drawn.state.keyC2S, drawn.reqId, 1};
}

Expected<RelayControlFramer, RelayE2EError> RelayE2ESession::controlFramer() {
  auto drawn = ensureState();
  if (!drawn) return drawn.error();
  // The control channel takes its own request id from the session, so it never shares an id with a
  // request.
  return RelayControlFramer(drawn->state.sessionId, drawn->state.keyC2S, drawn->state.keyS2C, drawn->reqId);
}

Expected<RelayE2ESession::Response, RelayE2EError> RelayE2ESession::send(std::string_view method, std::string_view path,
                                                                         const RelayE2E::Headers& headers,
                                                                         const Bytes& body) {
  return send(method, path, headers, body, true);
}

Expected<RelayE2ESession::Response, RelayE2EError> RelayE2ESession::send(std::string_view method, std::string_view path,
                                                                         const RelayE2E::Headers& headers,
                                                                         const Bytes& body, bool allowRehandshake) {
  auto drawn = ensureState();
  if (!drawn) return drawn.error();
  // This is a copy of the session used for this request. The 421 path invalidates by its id, so
  // only this session is dropped.
  const State state = drawn->state;
  Bytes frame = sealedRequest(requestOwner(*drawn), method, path, headers, body);
  // The answer is opened frame by frame as it comes, and read no further
  // than the hub's largest answer with its framing.
  Response response;
  bool sawFin = false;
  AnswerReader reader(state.sessionId, state.keyS2C, drawn->reqId, maxSealedAnswerBytes,
                      [&](ResponseFrames::Step&& step) {
                        if (step.type == FrameType::fin) {
                          sawFin = true;
                          return false;  // later frames are not looked at
                        }
                        if (step.type == FrameType::head) {
                          response.status = step.head.status;
                          response.headers = std::move(step.head.headers);
                        } else {
                          response.body.insert(response.body.end(), step.chunk.begin(), step.chunk.end());
                        }
                        return true;
                      });
  auto result = reader.post(*transport_, url(DovelProtocol::Path::e2e), frame);
  // Checks come in order: reader failure, then fin, then transport error, then status. A fin is
  // complete even though stopping made the transport return early.
  if (reader.failure) return *reader.failure;
  if (sawFin) {
    // A fin with no head before it leaves the status at 0, and the answer counts as truncated.
    if (response.status == 0) return RelayE2EError::protocol(Failure::truncated);
    return response;
  }
  if (!result) return result.error();
  // On a 421 the session is dropped and the request retried once with retry off, so a second 421
  // ends as unknownSession instead of looping.
  if (reader.status == 421) {
    if (!allowRehandshake) return RelayE2EError::protocol(Failure::unknownSession);
    invalidate(state.sessionId);
    return send(method, path, headers, body, false);
  }
  if (reader.status != 200) return RelayE2EError::http(reader.status);
  // A 200 whose body ended without a fin.
  return RelayE2EError::protocol(Failure::truncated);
}

Expected<std::monostate, RelayE2EError> RelayE2ESession::openStream(std::string_view method, std::string_view path,
                                                                    const RelayE2E::Headers& headers,
                                                                    const StreamSink& sink) {
  return runStream(method, path, headers, sink, true);
}

Expected<std::monostate, RelayE2EError> RelayE2ESession::runStream(std::string_view method, std::string_view path,
                                                                   const RelayE2E::Headers& headers,
                                                                   const StreamSink& sink, bool allowRehandshake) {
  auto drawn = ensureState();
  if (!drawn) return drawn.error();
  const State state = drawn->state;
  // Streams carry no request body.
  Bytes frame = sealedRequest(requestOwner(*drawn), method, path, headers, {});

  // An event stream may last for ever: each event is handed on at once, so
  // only one frame at a time is held.
  AnswerReader reader(state.sessionId, state.keyS2C, drawn->reqId, std::nullopt, [&](ResponseFrames::Step&& step) {
    // Returning false on fin sets `stopped` in the reader. A sink that returns false sets it as
    // well.
    if (step.type == FrameType::fin) return false;
    if (step.type == FrameType::head) return sink(StreamEvent(std::move(step.head)));
    return sink(StreamEvent(StreamChunk{std::move(step.chunk)}));
  });
  auto result = reader.post(*transport_, url(DovelProtocol::Path::e2e), frame);
  if (reader.failure) return *reader.failure;
  // A fin and a stop by the sink both end here as success, and neither is told apart from the
  // other.
  if (reader.stopped) return std::monostate{};
  if (!result) return result.error();
  if (reader.status == 421) {
    if (!allowRehandshake) return RelayE2EError::protocol(Failure::unknownSession);
    invalidate(state.sessionId);
    return runStream(method, path, headers, sink, false);
  }
  // Without the 200 that onStatus requires, no frames were read, so a status other than 200 or 421
  // is reported as that HTTP status.
  if (reader.status != 200) return RelayE2EError::http(reader.status);
  return RelayE2EError::protocol(Failure::truncated);
}

}  // namespace dovel
