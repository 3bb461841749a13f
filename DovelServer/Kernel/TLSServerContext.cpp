#include "DovelServer/Kernel/TLSServerContext.hpp"

#include <openssl/ssl.h>

#include <stdexcept>

namespace dovel::kernel {

namespace ssl = boost::asio::ssl;

namespace {

// TLS 1.2's suites, strongest first, for ECDSA and RSA keys; TLS 1.3's own
// suites are all AEAD and stay OpenSSL's.
constexpr const char* kTLS12Ciphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";

}  // namespace

std::shared_ptr<ssl::context> makeServerTLSContext(const TLSPem& pem) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(native, kTLS12Ciphers) != 1) {
    throw std::runtime_error("the TLS settings were refused");
  }
  SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
  context->use_certificate_chain(boost::asio::buffer(pem.certificatePEM));
  context->use_private_key(boost::asio::buffer(pem.privateKeyPEM), ssl::context::pem);
  return context;
}

}  // namespace dovel::kernel
