/*
 * Builds a self-signed TLS server identity with OpenSSL. generate makes a P-256 key and a
 * certificate that names it as both subject and issuer. It then adds the constraint, usage and
 * alternative-name extensions, a random serial and the validity window, and signs last. It returns
 * the PEM texts of certificate and key together with the fingerprint of the DER bytes. Every
 * OpenSSL object is held by Owned, so each early return frees it, and each failing step returns a
 * CertificateError carrying OpenSSL's queued error. parseIPv4 turns address texts into the four
 * bytes an IP alternative name holds.
 */
#include "DovelServer/Pairing/SelfSignedCertificate.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <charconv>
#include <functional>
#include <memory>

#include "DovelKit/Crypto/DovelCrypto.hpp"

namespace dovel::SelfSignedCertificate {

namespace {

// Calls the OpenSSL free function fixed at compile time, so Owned<T, Free> is a unique_ptr that
// frees T the OpenSSL way on every return path.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* pointer) const { Free(pointer); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

// Plain functions wrap these two frees so they can be passed as the Free template argument;
// freeUsages also frees each object left on the stack.
void freeNames(GENERAL_NAMES* names) { GENERAL_NAMES_free(names); }
void freeUsages(EXTENDED_KEY_USAGE* usages) { sk_ASN1_OBJECT_pop_free(usages, ASN1_OBJECT_free); }

// Adds the oldest error OpenSSL has queued, if any, then empties the queue, so a later failure
// never reports an error left over from this one; "Could not sign the certificate" gains that
// error's text in parentheses.
CertificateError failure(const std::string& step) {
  std::string description = "Could not " + step;
  if (auto code = ERR_get_error(); code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    description += " (" + std::string(text) + ")";
  }
  ERR_clear_error();
  return {description};
}

// Runs `write` into a memory BIO and copies out what it wrote; the copy is needed because the
// buffer belongs to the BIO, which is freed on return. Nothing comes back when the BIO cannot be
// made or the writer does not return 1.
std::optional<std::string> pemOf(const std::function<int(BIO*)>& write) {
  Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return std::nullopt;
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// 20 random bytes as a positive INTEGER whose DER content is exactly 20
// octets (RFC 5280's limit): the top bit is clear, so no 0x00 sign octet is
// needed, and the next one set, so no leading octet is dropped.
bool setSerial(X509* certificate) {
  Bytes bytes;
  // Three chunks of 8, 8 and 4 bytes (i = 0, 8, 16) make the 20 bytes.
  for (int i = 0; i < 20; i += 8) {
    auto chunk = DovelCrypto::randomBytes(std::min(8, 20 - i));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  }
  bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0x7f) | 0x40);
  // BN_bin2bn reads the bytes big-endian; the number is then written into the serial the
  // certificate already owns.
  Owned<BIGNUM, BN_free> number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// On success the caller owns the returned stack; on any failure the partly filled stack is freed
// here.
std::optional<GENERAL_NAMES*> alternativeNames(const std::vector<std::string>& ipAddresses,
                                               const std::vector<std::string>& dnsNames) {
  Owned<GENERAL_NAMES, freeNames> names(sk_GENERAL_NAME_new_null());
  if (!names) return std::nullopt;
  // The string passes into the GENERAL_NAME only once both exist, and a name that cannot be pushed
  // is freed together with its string, so neither failure leaks.
  auto append = [&](int type, int stringType, const unsigned char* data, std::size_t size) {
    Owned<ASN1_STRING, ASN1_STRING_free> value(ASN1_STRING_type_new(stringType));
    if (!value || ASN1_STRING_set(value.get(), data, static_cast<int>(size)) != 1) return false;
    GENERAL_NAME* name = GENERAL_NAME_new();
    if (name == nullptr) return false;
    GENERAL_NAME_set0_value(name, type, value.release());
    if (sk_GENERAL_NAME_push(names.get(), name) == 0) {
      GENERAL_NAME_free(name);
      return false;
    }
    return true;
  };
  // An address text that does not parse is skipped, not an error; only a failure to append one
  // fails the whole set.
  for (const auto& text : ipAddresses) {
    auto address = parseIPv4(text);
    if (address && !append(GEN_IPADD, V_ASN1_OCTET_STRING, address->data(), 4)) return std::nullopt;
  }
  for (const auto& dns : dnsNames) {
    // A dNSName is an IA5String: ASCII only.
    for (unsigned char c : dns) {
      if (c >= 0x80) return std::nullopt;
    }
    if (!append(GEN_DNS, V_ASN1_IA5STRING, reinterpret_cast<const unsigned char*>(dns.data()), dns.size())) {
      return std::nullopt;
    }
  }
  return names.release();
}

// The flag after each value marks basic constraints and key usage critical, and the extended usage
// and alternative names not. Each value is encoded into the certificate, so the Owned objects here
// are still freed on return.
std::optional<CertificateError> addExtensions(X509* certificate, const std::vector<std::string>& ipAddresses,
                                              const std::vector<std::string>& dnsNames) {
  Owned<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free> constraints(BASIC_CONSTRAINTS_new());
  if (!constraints ||
      X509_add1_ext_i2d(certificate, NID_basic_constraints, constraints.get(), 1, X509V3_ADD_APPEND) != 1) {
    return failure("add the basic constraints");
  }
  Owned<ASN1_BIT_STRING, ASN1_BIT_STRING_free> usage(ASN1_BIT_STRING_new());
  if (!usage || ASN1_BIT_STRING_set_bit(usage.get(), 0, 1) != 1 ||  // digitalSignature
      ASN1_BIT_STRING_set_bit(usage.get(), 2, 1) != 1 ||            // keyEncipherment
      X509_add1_ext_i2d(certificate, NID_key_usage, usage.get(), 1, X509V3_ADD_APPEND) != 1) {
    return failure("add the key usage");
  }
  Owned<EXTENDED_KEY_USAGE, freeUsages> purposes(sk_ASN1_OBJECT_new_null());
  if (!purposes || sk_ASN1_OBJECT_push(purposes.get(), OBJ_nid2obj(NID_server_auth)) == 0 ||
      X509_add1_ext_i2d(certificate, NID_ext_key_usage, purposes.get(), 0, X509V3_ADD_APPEND) != 1) {
    return failure("add the extended key usage");
  }
  auto names = alternativeNames(ipAddresses, dnsNames);
  if (!names) return CertificateError{"Could not build the alternative names; DNS names must be ASCII"};
  Owned<GENERAL_NAMES, freeNames> owned(*names);
  // An empty alternative-name extension is malformed, so none is written.
  if (sk_GENERAL_NAME_num(owned.get()) > 0 &&
      X509_add1_ext_i2d(certificate, NID_subject_alt_name, owned.get(), 0, X509V3_ADD_APPEND) != 1) {
    return failure("add the alternative names");
  }
  return std::nullopt;
}

}  // namespace

// Splits on dots and keeps each piece that is a whole decimal number up to 255: "10..0.0.1" gives
// 10, 0, 0, 1 because the empty piece is dropped, "1.2.3.4.5" fails at its fifth number, and
// "1.2.3" ends with three.
std::optional<std::array<unsigned char, 4>> parseIPv4(std::string_view text) {
  std::array<unsigned char, 4> bytes{};
  std::size_t count = 0;
  while (!text.empty()) {
    auto dot = text.find('.');
    auto piece = text.substr(0, dot);
    unsigned value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size() && value <= 255) {
      // Checked before storing, so a fifth number fails at once instead of writing past the array.
      if (count == 4) return std::nullopt;
      bytes[count++] = static_cast<unsigned char>(value);
    }
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (count != 4) return std::nullopt;
  return bytes;
}

Expected<DovelTLSCredential, CertificateError> generate(const std::string& commonName,
                                                        const std::vector<std::string>& ipAddresses,
                                                        const std::vector<std::string>& dnsNames, int validDays,
                                                        std::chrono::system_clock::time_point now) {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  if (!key) return failure("create a P-256 key");

  Owned<X509_NAME, X509_NAME_free> name(X509_NAME_new());
  if (!name || X509_NAME_add_entry_by_NID(name.get(), NID_commonName, V_ASN1_UTF8STRING,
                                          reinterpret_cast<const unsigned char*>(commonName.data()),
                                          static_cast<int>(commonName.size()), -1, 0) != 1) {
    return failure("build the name");
  }

  // Subject and issuer are the same name, which makes the certificate self-signed; the setters
  // copy the name, so `name` is freed on return.
  Owned<X509, X509_free> certificate(X509_new());
  if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
      X509_set_subject_name(certificate.get(), name.get()) != 1 ||
      X509_set_issuer_name(certificate.get(), name.get()) != 1 || X509_set_pubkey(certificate.get(), key.get()) != 1) {
    return failure("build the certificate");
  }
  if (auto error = addExtensions(certificate.get(), ipAddresses, dnsNames)) return *error;
  if (!setSerial(certificate.get())) return failure("set the serial number");

  // ASN1_TIME_set picks UTCTime for 1950 to 2049 and GeneralizedTime otherwise.
  auto seconds = std::chrono::round<std::chrono::seconds>(now.time_since_epoch()).count();
  // Starting an hour before `now` lets a peer whose clock runs up to an hour behind still accept
  // the certificate.
  auto notBefore = static_cast<time_t>(seconds - 3600);
  // The days are widened before multiplying, so a large validDays cannot overflow int; 3650 days
  // give 315,360,000 seconds after now.
  auto notAfter = static_cast<time_t>(seconds + static_cast<long long>(validDays) * 86400);
  if (ASN1_TIME_set(X509_getm_notBefore(certificate.get()), notBefore) == nullptr ||
      ASN1_TIME_set(X509_getm_notAfter(certificate.get()), notAfter) == nullptr) {
    return failure("set the validity");
  }
  // Signing comes after every field is set, since any later change would no longer match the
  // signature.
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) return failure("sign the certificate");

  // The first call only measures the DER length; the second writes into `der` and moves `out` past
  // it.
  int length = i2d_X509(certificate.get(), nullptr);
  if (length <= 0) return failure("encode the certificate");
  Bytes der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  i2d_X509(certificate.get(), &out);

  auto certificatePEM = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
  // The key is written as unencrypted PKCS#8, as no cipher or passphrase is given.
  auto privateKeyPEM = pemOf(
      [&](BIO* bio) { return PEM_write_bio_PKCS8PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  if (!certificatePEM || !privateKeyPEM) return failure("write the PEM texts");
  return DovelTLSCredential{*certificatePEM, *privateKeyPEM, DovelCrypto::certFingerprint(der)};
}

}  // namespace dovel::SelfSignedCertificate
