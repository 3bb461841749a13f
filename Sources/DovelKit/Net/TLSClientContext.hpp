#pragma once

#include <memory>
#include <mutex>

#include "DovelKit/Net/PinnedCertDelegate.hpp"

namespace boost::asio::ssl {
class context;
}

namespace dovel {

// A client's TLS settings, made once, on first use, and shared by any
// number of connections: making them (OpenSSL's context and, without a pin,
// loading the system's authorities) costs far more than a connection does.
// Thread-safe; the settings never change once made.
class TLSClientContext {
 public:
  // Every handshake made from it follows `trust`.
  explicit TLSClientContext(PinnedCertDelegate trust);
  ~TLSClientContext();
  TLSClientContext(const TLSClientContext&) = delete;
  TLSClientContext& operator=(const TLSClientContext&) = delete;

  [[nodiscard]] const PinnedCertDelegate& trust() const { return trust_; }
  // The network kernel's own: each connection's TLS state is made from it.
  [[nodiscard]] boost::asio::ssl::context& native() const;

 private:
  const PinnedCertDelegate trust_;
  mutable std::once_flag made_;
  mutable std::unique_ptr<boost::asio::ssl::context> context_;  // set once, under made_
};

}  // namespace dovel
