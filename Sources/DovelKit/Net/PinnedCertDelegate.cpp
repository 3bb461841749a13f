/*
 * Makes TLS clients accept a server by its pin or by the system's trust. With a pin, `configure`
 * replaces OpenSSL's whole certificate verification with a callback that compares the leaf's DER
 * fingerprint to the pin. The context owns a heap copy of the pin, kept in an ex-data slot that
 * frees it along with the context. `prepareConnection` then sets SNI on each connection and, only
 * without a pin, the host name or address the certificate must match. `acceptsLeaf` gives the same
 * verdict on raw DER bytes.
 */
#include "DovelKit/Net/PinnedCertDelegate.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <boost/asio/ssl/context.hpp>

#include <arpa/inet.h>

#include "DovelKit/Crypto/DovelCrypto.hpp"

namespace dovel {

namespace {

// OpenSSL calls this when a context is freed, so the string that `configure` put in the slot is
// deleted with it.
void freePin(void*, void* pin, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::string*>(pin); }

// The context owns its copy of the pin through this slot.
int pinIndex() {
  // One index for every context, allocated on first use; the static's initialisation runs once,
  // even across threads.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freePin);
  return index;
}

std::optional<Bytes> derOf(X509* certificate) {
  if (certificate == nullptr) return std::nullopt;
  // With no output buffer, i2d_X509 only returns the encoded length; the second call writes the
  // bytes and advances `out`.
  int length = i2d_X509(certificate, nullptr);
  if (length <= 0) return std::nullopt;
  Bytes der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  if (i2d_X509(certificate, &out) != length) return std::nullopt;
  return der;
}

// Replaces OpenSSL's whole chain verification: only the leaf's fingerprint counts.
int verifyLeafAgainstPin(X509_STORE_CTX* store, void* argument) {
  // The pin that `configure` passed here is the context's own copy, so it lives as long as any
  // handshake on that context.
  const auto& pin = *static_cast<const std::string*>(argument);
  auto der = derOf(X509_STORE_CTX_get0_cert(store));
  if (der && DovelCrypto::verifyPinned(DovelCrypto::certFingerprint(*der), pin)) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

}  // namespace

PinnedCertDelegate::PinnedCertDelegate(std::optional<std::string> expectedFingerprint)
    : expectedFingerprint_(std::move(expectedFingerprint)) {}

bool PinnedCertDelegate::acceptsLeaf(const Bytes& der) const {
  return expectedFingerprint_ && DovelCrypto::verifyPinned(DovelCrypto::certFingerprint(der), *expectedFingerprint_);
}

void PinnedCertDelegate::configure(boost::asio::ssl::context& context) const { configure(context.native_handle()); }

void PinnedCertDelegate::configure(ssl_ctx_st* context) const {
  // With SSL_VERIFY_PEER, a failed verification (the callback's 0) aborts the handshake.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  if (!expectedFingerprint_) {
    SSL_CTX_set_default_verify_paths(context);
    // Clearing the callback brings back OpenSSL's own chain check, even on a context that was
    // configured with a pin before.
    SSL_CTX_set_cert_verify_callback(context, nullptr, nullptr);
    return;
  }
  auto* pin = new std::string(*expectedFingerprint_);
  // Setting the slot again frees nothing, so drop an earlier pin first.
  delete static_cast<std::string*>(SSL_CTX_get_ex_data(context, pinIndex()));
  SSL_CTX_set_ex_data(context, pinIndex(), pin);
  SSL_CTX_set_cert_verify_callback(context, verifyLeafAgainstPin, pin);
}

bool PinnedCertDelegate::prepareConnection(ssl_st* connection, const std::string& host) const {
  in6_addr address{};
  // in6_addr is large enough for either family; only whether parsing succeeded is used.
  bool isAddress = inet_pton(AF_INET, host.c_str(), &address) == 1 || inet_pton(AF_INET6, host.c_str(), &address) == 1;
  // Server names are for DNS names only; addresses are never sent as SNI.
  if (!isAddress && !host.empty() && SSL_set_tlsext_host_name(connection, host.c_str()) != 1) return false;
  // With a pin, the callback decides alone and runs no host check, so no expected name is set.
  if (expectedFingerprint_) return true;
  // A literal address is matched against the certificate's IP entries rather than its DNS names.
  if (isAddress) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), host.c_str()) == 1;
  return SSL_set1_host(connection, host.c_str()) == 1;
}

}  // namespace dovel
