#include "DovelServer/Pairing/TLSIdentity.hpp"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/Crypto/DovelKeychain.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Pairing/SelfSignedCertificate.hpp"
#include "support/OpenSSLServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

const Clock::time_point kNewYear2024 = Clock::time_point(seconds(1704067200)) + std::chrono::milliseconds(400);

using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;

X509Pointer parse(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  return X509Pointer(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
}

Bytes derOf(X509* certificate) {
  Bytes der(static_cast<std::size_t>(i2d_X509(certificate, nullptr)));
  unsigned char* out = der.data();
  i2d_X509(certificate, &out);
  return der;
}

std::string commandOutput(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

class TLSIdentityTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name) << text;
    return folder_ / name;
  }

  test::TemporaryFolder home_{"dovel-tls"};
  test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  const fs::path folder_ = home_.path();
};

TEST_F(TLSIdentityTest, CertificateHasTheHubProfile) {
  auto credential = SelfSignedCertificate::generate("Zo\u00eb's desk", {"192.168.1.20", "no address", "10.0.0.300"},
                                                    {"localhost"}, 3650, kNewYear2024);
  ASSERT_TRUE(credential) << credential.error().description;
  auto pem = write("cert.pem", credential->certificatePEM);
  auto text = commandOutput("openssl x509 -noout -text -nameopt utf8 -in " + pem.string());
  for (std::string expected : {
           "Version: 3 (0x2)",
           "Signature Algorithm: ecdsa-with-SHA256",
           "Issuer: CN=Zo\u00eb's desk\n",
           "Not Before: Dec 31 23:00:00 2023 GMT",
           "Not After : Dec 29 00:00:00 2033 GMT",
           "Subject: CN=Zo\u00eb's desk\n",
           "ASN1 OID: prime256v1",
           "X509v3 Basic Constraints: critical\n                CA:FALSE\n",
           "X509v3 Key Usage: critical\n                Digital Signature, Key Encipherment\n",
           "X509v3 Extended Key Usage: \n                TLS Web Server Authentication\n",
           "X509v3 Subject Alternative Name: \n                IP Address:192.168.1.20, DNS:localhost\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
  }

  auto certificate = parse(credential->certificatePEM);
  ASSERT_TRUE(certificate);
  // Extensions in order, with their criticality.
  std::vector<std::pair<int, int>> extensions;
  for (int i = 0; i < X509_get_ext_count(certificate.get()); ++i) {
    auto* extension = X509_get_ext(certificate.get(), i);
    extensions.emplace_back(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), X509_EXTENSION_get_critical(extension));
  }
  EXPECT_EQ(extensions,
            (std::vector<std::pair<int, int>>{
                {NID_basic_constraints, 1}, {NID_key_usage, 1}, {NID_ext_key_usage, 0}, {NID_subject_alt_name, 0}}));
  // The name is one UTF8String common name.
  auto* subject = X509_get_subject_name(certificate.get());
  ASSERT_EQ(X509_NAME_entry_count(subject), 1);
  EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 0))), V_ASN1_UTF8STRING);
  EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(certificate.get())), 0);
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(certificate.get())), V_ASN1_UTCTIME);
  // A positive serial of at most 20 bytes.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr), &BN_free);
  EXPECT_FALSE(BN_is_negative(serial.get()));
  EXPECT_LE(BN_num_bytes(serial.get()), 20);
  EXPECT_GE(BN_num_bytes(serial.get()), 15) << "practically never this short";

  // The fingerprint is that of the DER, as openssl reports it too.
  EXPECT_EQ(credential->fingerprint, DovelCrypto::certFingerprint(derOf(certificate.get())));
  auto reported = commandOutput("openssl x509 -noout -fingerprint -sha256 -in " + pem.string());
  std::string hex;
  for (char c : reported.substr(reported.find('=') + 1)) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(static_cast<char>(std::tolower(c)));
  }
  EXPECT_EQ(credential->fingerprint, hex);

  // The key is the certificate's own, as unencrypted PKCS #8.
  EXPECT_EQ(credential->privateKeyPEM.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
      BIO_new_mem_buf(credential->privateKeyPEM.data(), static_cast<int>(credential->privateKeyPEM.size())), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  ASSERT_TRUE(key);
  EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
}

TEST_F(TLSIdentityTest, EveryCertificateIsNew) {
  auto a = SelfSignedCertificate::generate("desk", {}, {"localhost"}, 3650, kNewYear2024);
  auto b = SelfSignedCertificate::generate("desk", {}, {"localhost"}, 3650, kNewYear2024);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->privateKeyPEM, b->privateKeyPEM);
  EXPECT_NE(a->fingerprint, b->fingerprint);
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(parse(a->certificatePEM).get()),
                             X509_get0_serialNumber(parse(b->certificatePEM).get())),
            0);
}

// RFC 5280 allows 20 octets of serial, counted as encoded: a number of 20
// bytes with its top bit set needs a 21st, the sign octet.
TEST_F(TLSIdentityTest, SerialsEncodeInTwentyOctets) {
  for (int i = 0; i < 40; ++i) {
    auto credential = SelfSignedCertificate::generate("desk", {}, {"localhost"}, 3650, kNewYear2024);
    ASSERT_TRUE(credential);
    auto certificate = parse(credential->certificatePEM);
    const int encoded = i2d_ASN1_INTEGER(X509_get0_serialNumber(certificate.get()), nullptr);
    EXPECT_EQ(encoded - 2, 20) << "tag and length octets, then the content";
  }
}

TEST_F(TLSIdentityTest, TimesPast2049AreGeneralized) {
  auto later = SelfSignedCertificate::generate("desk", {}, {"localhost"}, 3650, Clock::time_point(seconds(2366841600)));
  ASSERT_TRUE(later);
  auto certificate = parse(later->certificatePEM);
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(certificate.get())), V_ASN1_UTCTIME);         // 2044
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(certificate.get())), V_ASN1_GENERALIZEDTIME);  // 2054
}

TEST_F(TLSIdentityTest, ParsesDottedDecimalAsTheCertificateNeedsIt) {
  using Address = std::array<unsigned char, 4>;
  EXPECT_EQ(SelfSignedCertificate::parseIPv4("192.168.1.20"), (Address{192, 168, 1, 20}));
  EXPECT_EQ(SelfSignedCertificate::parseIPv4("10..0.x.0.7"), (Address{10, 0, 0, 7}));
  for (std::string_view bad : {"10.0.0.300", "1.2.3", "1.2.3.4.5", "", "no address", "-1.2.3.4"}) {
    EXPECT_FALSE(SelfSignedCertificate::parseIPv4(bad)) << bad;
  }
  auto nonASCII = SelfSignedCertificate::generate("desk", {}, {"b\u00fcro.local"}, 1, kNewYear2024);
  EXPECT_FALSE(nonASCII);
}

TEST_F(TLSIdentityTest, CredentialJSONRoundTrips) {
  DovelTLSCredential credential{"cert", "key", "ab12"};
  auto json = encodeJSON(credential);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, R"({"certificatePEM":"cert","privateKeyPEM":"key","fingerprint":"ab12"})");
  EXPECT_EQ(decodeJSON<DovelTLSCredential>(*json).value(), credential);
  EXPECT_FALSE(decodeJSON<DovelTLSCredential>(R"({"certificatePEM":"cert","privateKeyPEM":"key"})"));
  EXPECT_FALSE(decodeJSON<DovelTLSCredential>(R"({"certificatePEM":"cert","privateKeyPEM":"key","fingerprint":1})"));
}

TEST_F(TLSIdentityTest, TheStoredIdentityOutlivesRestartsAndAddressChanges) {
  auto first = TLSIdentity::loadOrCreate("desk", {"192.168.1.20"}, kNewYear2024);
  ASSERT_TRUE(first);
  auto second = TLSIdentity::loadOrCreate("other name", {"10.0.0.7"}, kNewYear2024 + std::chrono::hours(24 * 400));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(DovelKeychain::codable<DovelTLSCredential>(KeychainAccount::certificate), *first);
  auto text = commandOutput("openssl x509 -noout -text -in " + write("c.pem", first->certificatePEM).string());
  EXPECT_NE(text.find("IP Address:192.168.1.20, DNS:localhost"), std::string::npos) << text;

  // A stored identity that does not decode is replaced.
  ASSERT_FALSE(DovelKeychain::setString("{}", KeychainAccount::certificate));
  auto replaced = TLSIdentity::loadOrCreate("desk", {}, kNewYear2024);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->fingerprint, first->fingerprint);
  EXPECT_EQ(DovelKeychain::codable<DovelTLSCredential>(KeychainAccount::certificate), *replaced);

  // One that cannot be read is an error and stays as it is.
  auto path = *DovelKeychain::itemPath(KeychainAccount::certificate);
  fs::remove(path);
  fs::create_directory(path);
  auto failed = TLSIdentity::loadOrCreate("desk", {}, kNewYear2024);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(std::holds_alternative<KeychainError>(failed.error()));
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(TLSIdentityTest, ClientsPinningTheFingerprintReachAServerWithTheIdentity) {
  auto credential = SelfSignedCertificate::generate("desk", {"192.168.1.20"}, {"localhost"}, 3650, Clock::now());
  ASSERT_TRUE(credential);
  test::OpenSSLServer server(write("cert.pem", credential->certificatePEM),
                             write("key.pem", credential->privateKeyPEM));
  EXPECT_TRUE(test::handshakeSucceeds(server.port(), PinnedCertDelegate(credential->fingerprint)));
  auto other = SelfSignedCertificate::generate("desk", {"192.168.1.20"}, {"localhost"}, 3650, Clock::now());
  EXPECT_FALSE(test::handshakeSucceeds(server.port(), PinnedCertDelegate(other->fingerprint)));
  EXPECT_FALSE(test::handshakeSucceeds(server.port(), PinnedCertDelegate(std::nullopt), "localhost"));
}

}  // namespace
}  // namespace dovel
