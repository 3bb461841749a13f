#pragma once

#include <optional>
#include <string>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/Net/HttpTransport.hpp"

namespace boost::asio::ssl {
class context;
}
struct ssl_ctx_st;
struct ssl_st;

namespace dovel {

// Decides which TLS servers a client accepts. With a pin, a server is
// accepted exactly when the SHA-256 of its leaf certificate's DER equals the
// pin, ignoring letter case; no chain, date or host name check applies, and
// intermediate certificates never count. Without a pin, the usual
// verification against the system's authorities and the host name runs.
// Immutable: one delegate may configure any number of contexts and be used
// from any thread.
class PinnedCertDelegate {
 public:
  // The pin is used exactly as given: an empty text is a pin that nothing
  // matches, and colons or spaces are not removed.
  explicit PinnedCertDelegate(std::optional<std::string> expectedFingerprint);

  [[nodiscard]] const std::optional<std::string>& expectedFingerprint() const { return expectedFingerprint_; }

  // True when a leaf certificate with these DER bytes satisfies the pin.
  [[nodiscard]] bool acceptsLeaf(const Bytes& der) const;

  // The same judgement for HttpTransport: the pin's leaf check, or the
  // system's trust when there is no pin.
  [[nodiscard]] TLSPolicy tlsPolicy() const;

  // Makes every handshake of a client context follow this delegate. The
  // context keeps its own copy of the pin.
  void configure(boost::asio::ssl::context& context) const;
  void configure(ssl_ctx_st* context) const;

  // Per connection, before the handshake: sets the server name (SNI) and,
  // without a pin, the host name that the certificate must name. Returns
  // false when OpenSSL refused either.
  bool prepareConnection(ssl_st* connection, const std::string& host) const;

 private:
  std::optional<std::string> expectedFingerprint_;
};

}  // namespace dovel
