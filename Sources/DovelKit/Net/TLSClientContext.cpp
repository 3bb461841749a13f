/*
 * Builds the shared Asio TLS client context on the first `native()` call, then has the trust
 * delegate configure it, and reuses it afterwards.
 */
#include "DovelKit/Net/TLSClientContext.hpp"

#include <utility>

#include <boost/asio/ssl/context.hpp>

namespace dovel {

TLSClientContext::TLSClientContext(PinnedCertDelegate trust) : trust_(std::move(trust)) {}

TLSClientContext::~TLSClientContext() = default;

boost::asio::ssl::context& TLSClientContext::native() const {
  // call_once makes concurrent first callers wait for one construction; if it throws, the flag
  // stays unset and the next call tries again.
  std::call_once(made_, [this] {
    context_ = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    trust_.configure(*context_);
  });
  return *context_;
}

}  // namespace dovel
