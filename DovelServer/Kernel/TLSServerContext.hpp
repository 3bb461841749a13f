#pragma once

// Kernel-internal: the TLS settings every listener of the hub serves with.

#include <boost/asio/ssl/context.hpp>
#include <memory>

#include "DovelServer/Kernel/HttpServer.hpp"

namespace dovel::kernel {

// A server context over `pem` that speaks TLS 1.2 and 1.3 only. TLS 1.2
// offers only ECDHE with an AEAD cipher (AES-GCM, ChaCha20-Poly1305): no
// CBC suite, no static RSA key exchange. Throws when the chain or key cannot
// be used or do not fit together.
std::shared_ptr<boost::asio::ssl::context> makeServerTLSContext(const TLSPem& pem);

}  // namespace dovel::kernel
