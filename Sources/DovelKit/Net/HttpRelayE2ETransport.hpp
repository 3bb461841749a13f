#pragma once

#include <chrono>

#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Relay/RelayE2ETransport.hpp"

namespace dovel {

// Carries a device's relay session over HTTP(S) to the relay service, with
// the system's ordinary trust for the relay's certificate.
// Thread-safe: the transport is immutable and serves calls from any thread.
class HttpRelayE2ETransport : public RelayE2ETransport {
 public:
  explicit HttpRelayE2ETransport(TransportOptions options = defaultOptions());

  Expected<std::monostate, RelayE2EError> postStreaming(
      const std::string& url, std::string_view contentType, const Bytes& body,
      const std::function<bool(int status)>& onStatus,
      const std::function<bool(const std::uint8_t* data, std::size_t size)>& onBytes) override;

  // A 40-second idle time-out and the system's trust.
  static TransportOptions defaultOptions();

 private:
  const HttpTransport transport_;
};

}  // namespace dovel
