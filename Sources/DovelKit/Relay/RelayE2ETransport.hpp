#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Relay/RelayE2E.hpp"

namespace dovel {

// Why a relayed exchange failed on the device: the protocol's own failure,
// an HTTP status the relay answered, an answer that was not HTTP, or a
// transport failure (no connection, time-out, cancellation) as described
// by the transport.
struct RelayE2EError {
  enum class Kind { protocol, http, emptyBody, transport };

  Kind kind = Kind::protocol;
  RelayE2E::Failure failure = RelayE2E::Failure::badFrame;  // protocol only
  int status = 0;                                           // http only
  std::string description;                                  // transport only

  static RelayE2EError protocol(RelayE2E::Failure failure) { return {Kind::protocol, failure, 0, {}}; }
  static RelayE2EError http(int status) { return {Kind::http, RelayE2E::Failure::badFrame, status, {}}; }
  static RelayE2EError emptyBody() { return {Kind::emptyBody, RelayE2E::Failure::badFrame, 0, {}}; }
  static RelayE2EError transport(std::string description) {
    return {Kind::transport, RelayE2E::Failure::badFrame, 0, std::move(description)};
  }

  friend bool operator==(const RelayE2EError&, const RelayE2EError&) = default;
};

// Carries the device session's POSTs to the relay. Calls may block and may
// come from several threads at once. Implementations give each request a
// 40-second idle time-out, use no cache, and report a failure below HTTP as
// `transport` and an answer that is not HTTP as `emptyBody`.
class RelayE2ETransport {
 public:
  virtual ~RelayE2ETransport() = default;

  // POSTs `body` to the absolute `url` and hands the answer over as it
  // arrives: `onStatus` once, then `onBytes` for each piece of the body. When either returns false the
  // transfer stops and the call returns success.
  virtual Expected<std::monostate, RelayE2EError> postStreaming(
      const std::string& url, std::string_view contentType, const Bytes& body,
      const std::function<bool(int status)>& onStatus,
      const std::function<bool(const std::uint8_t* data, std::size_t size)>& onBytes) = 0;
};

}  // namespace dovel
