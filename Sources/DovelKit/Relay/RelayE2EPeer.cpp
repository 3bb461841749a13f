/*
 * Runs the hub side of the handshake and opens the first frame of each request or control channel.
 * checkHello validates a hello cheaply, and completeHandshake then agrees keys and stores a
 * Session in the shared table. openFirstFrame finds that session by the frame's session id, checks
 * its replay window, decrypts with the device-to-hub key and records the request id. openRequest
 * and openControlEstablish build on it, marking the session used and handing out the hub's
 * RelayE2EOutbound for that id. The table lock is held only around access to the table and the
 * windows.
 */
#include "DovelKit/Relay/RelayE2EPeer.hpp"

#include <algorithm>
#include <utility>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Relay/RelayE2EHandshake.hpp"

namespace dovel {

using RelayE2E::Failure;
using RelayE2E::Frame;
using RelayE2E::FrameType;

RelayE2EPeer::RelayE2EPeer(std::string hubId, SessionTokenLookup sessionTokenFor)
    : hubId_(std::move(hubId)), sessionTokenFor_(std::move(sessionTokenFor)) {}

std::optional<std::string> RelayE2EPeer::deviceId(const Bytes& fromHello) {
  auto hello = decodeJSON<RelayE2E::Hello>(textOf(fromHello));
  if (!hello) return std::nullopt;
  return hello->deviceId;
}

Expected<RelayE2EPeer::CheckedHello, RelayE2EPeer::HelloRefusal> RelayE2EPeer::checkHello(
    const Bytes& helloBody) const {
  auto hello = decodeJSON<RelayE2E::Hello>(textOf(helloBody));
  if (!hello) return HelloRefusal::malformed;
  // Checks run cheapest first: the version before the token lookup, the key's length before the
  // HMAC, and OpenSSL's key check only for a hello whose MAC holds.
  if (hello->v != RelayE2E::version) return HelloRefusal::refused;
  auto token = sessionTokenFor_ ? sessionTokenFor_(hello->deviceId) : std::nullopt;
  if (!token) return HelloRefusal::refused;
  auto pubA = bytesFromBase64(hello->pub);
  if (!pubA || pubA->size() != RelayE2E::publicKeySize) return HelloRefusal::refused;
  auto expected = RelayE2E::helloMAC(*token, hubId_, hello->deviceId, *pubA);
  if (!DovelCrypto::verifyPinned(hello->mac, expected)) return HelloRefusal::refused;
  if (!RelayE2E::isValidPublicKey(*pubA)) return HelloRefusal::refused;
  return CheckedHello{std::move(hello->deviceId), std::move(*pubA), std::move(*token)};
}

std::optional<Bytes> RelayE2EPeer::completeHandshake(const CheckedHello& hello, double now) {
  auto ephemeral = RelayE2E::X25519KeyPair::generate();
  Bytes pubB = ephemeral.publicKey();
  auto secret = ephemeral.sharedSecret(hello.pubA);
  // A low-order or unusable pubA stops here, before anything is stored.
  if (!secret) return std::nullopt;
  Bytes sessionIdBytes = DovelCrypto::randomBytes(RelayE2E::sessionIdSize);
  RelayE2E::SessionId sessionId{};
  // Fills the fixed-size SessionId from the random bytes; the same bytes go into the reply,
  // base64url-encoded.
  std::copy(sessionIdBytes.begin(), sessionIdBytes.end(), sessionId.begin());
  auto keys = RelayE2E::deriveKeys(*secret, hello.pubA, pubB, hubId_, hello.deviceId);
  store(std::make_shared<Session>(sessionId, hello.deviceId, keys.c2s, keys.s2c, now), now);

  RelayE2E::Reply reply{
      RelayE2E::version, base64URLEncodedString(sessionIdBytes), base64EncodedString(pubB),
      RelayE2E::replyMAC(hello.sessionToken, hubId_, hello.deviceId, pubB, hello.pubA, sessionIdBytes)};
  auto json = encodeJSON(reply);
  if (!json) return std::nullopt;
  return bytesOf(*json);
}

std::optional<Bytes> RelayE2EPeer::completeHandshake(const Bytes& helloBody, double now) {
  auto hello = checkHello(helloBody);
  if (!hello) return std::nullopt;
  return completeHandshake(*hello, now);
}

RelayE2EPeer::SessionTable::iterator RelayE2EPeer::firstToGoLocked(std::optional<std::string_view> device) {
  // Unused sessions sort first, since false < true, then by older lastUsed. For example, an unused
  // session idle since 100 goes before a used one idle since 50, and of two used sessions the one
  // at 50 goes first.
  const auto goesFirst = [](const Session& a, const Session& b) {
    return std::pair(a.used_, a.lastUsed_) < std::pair(b.used_, b.lastUsed_);
  };
  auto first = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (device && it->second->deviceId != *device) continue;
    if (first == sessions_.end() || goesFirst(*it->second, *first->second)) first = it;
  }
  return first;
}

void RelayE2EPeer::store(SessionRef session, double now) {
  std::lock_guard lock(mutex_);
  // Idle sessions are dropped first, so an expired one never costs a live one its place: with
  // idleTTL 600, a session last used at 100 goes at any now after 700.
  std::erase_if(sessions_, [now](const auto& entry) { return now - entry.second->lastUsed_ > idleTTL; });
  const std::string_view device = session->deviceId;
  const auto held = std::count_if(sessions_.begin(), sessions_.end(),
                                  [&](const auto& entry) { return entry.second->deviceId == device; });
  // A device at its own bound gives up one of its own: replays of one
  // device's hello cannot push other devices' sessions out. Replays of
  // several devices' hellos push out the sessions they made before any in use.
  if (static_cast<std::size_t>(held) >= maxSessionsPerDevice) {
    // held is at least maxSessionsPerDevice here, so the device has a session to give up.
    sessions_.erase(firstToGoLocked(device));
  } else if (sessions_.size() >= maxSessions) {
    sessions_.erase(firstToGoLocked(std::nullopt));
  }
  auto id = session->sessionId;
  sessions_[id] = std::move(session);
}

void RelayE2EPeer::touch(Session& session, double now) {
  std::lock_guard lock(mutex_);
  // Under the lock because store and firstToGoLocked read these fields while choosing which
  // session to evict.
  session.lastUsed_ = now;
  session.used_ = true;
}

Expected<std::pair<RelayE2EPeer::SessionRef, Bytes>, Failure> RelayE2EPeer::openFirstFrame(const Bytes& frameBytes,
                                                                                           FrameType type,
                                                                                           std::uint64_t& reqId) {
  auto frame = Frame::decode(frameBytes);
  if (!frame) return frame.error();
  SessionRef session;
  {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(frame->sessionId);
    if (found == sessions_.end()) return Failure::unknownSession;
    // The SessionRef is copied out under the lock, so the session stays usable even if store
    // evicts it meanwhile.
    session = found->second;
  }
  // Only a frame at counter 0 of the expected type starts a request id; later counters belong to
  // RelayE2EInbound.
  if (frame->type != type || frame->counter != 0) return Failure::badFrame;
  {
    // Refuse a known replay before spending a decryption on it.
    std::lock_guard lock(mutex_);
    if (!session->replay_.wouldAccept(frame->reqId)) return Failure::replay;
  }
  auto plaintext = frame->open(session->keyC2S);
  if (!plaintext) return plaintext.error();
  {
    // Recorded only now: a forged frame must not use up a genuine id. Of two
    // authentic frames with one id racing here, exactly one passes.
    std::lock_guard lock(mutex_);
    if (!session->replay_.accept(frame->reqId)) return Failure::replay;
  }
  reqId = frame->reqId;
  return std::pair{std::move(session), std::move(*plaintext)};
}

Expected<RelayE2EPeer::OpenedRequest, Failure> RelayE2EPeer::openRequest(const Bytes& frameBytes, double now) {
  std::uint64_t reqId = 0;
  auto opened = openFirstFrame(frameBytes, FrameType::req, reqId);
  if (!opened) return opened.error();
  auto request = RelayE2E::decodeReq(opened->second);
  // The id is already recorded in the window, so a frame that authenticated but does not decode
  // cannot be sent again under the same id.
  if (!request) return request.error();
  // Only a request that decoded marks the session used, which moves it behind unused sessions in
  // eviction order.
  touch(*opened->first, now);
  RelayE2EAnswer answer(outbound(*opened->first, reqId));
  return OpenedRequest{std::move(opened->first),
                       reqId,
                       std::move(request->method),
                       std::move(request->path),
                       std::move(request->headers),
                       std::move(request->body),
                       std::move(answer)};
}

Expected<RelayE2EPeer::ControlChannel, Failure> RelayE2EPeer::openControlEstablish(const Bytes& frameBytes,
                                                                                   double now) {
  std::uint64_t reqId = 0;
  auto opened = openFirstFrame(frameBytes, FrameType::wsframe, reqId);
  if (!opened) return opened.error();
  touch(*opened->first, now);
  auto frames = outbound(*opened->first, reqId);
  // Starts at counter 1, since openFirstFrame has just opened counter 0 of this channel.
  RelayE2EInbound inbound(opened->first->sessionId, opened->first->keyC2S, reqId, 1);
  return ControlChannel{std::move(opened->first), reqId, std::move(frames), std::move(inbound)};
}

RelayE2EOutbound RelayE2EPeer::outbound(const Session& session, std::uint64_t reqId) {
  return {session.sessionId, session.keyS2C, reqId};
}

std::size_t RelayE2EPeer::sessionCount() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace dovel
