/*
 * Checks that PinnedCertDelegate accepts a TLS peer only when the DER fingerprint of its leaf
 * certificate equals the pin, whatever the case of its hex digits. The suite fixture creates a
 * private authority and a leaf it signs for a name no client asks for, and serves the leaf with
 * the authority as its chain. accepts() runs one handshake against that server with a new delegate
 * each time. fingerprintOfPEM re-encodes a PEM certificate to DER so that pins match what
 * certFingerprint computes, and upper and withColons derive variants of a pin. The second test
 * calls acceptsLeaf directly on arbitrary bytes, with no handshake.
 */
#include "DovelKit/Net/PinnedCertDelegate.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "support/OpenSSLServer.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;

// The first i2d_X509 call, with a null output, only returns the encoded length. The second call
// writes into der and advances out past the bytes it wrote.
std::string fingerprintOfPEM(const fs::path& file) {
  std::unique_ptr<FILE, decltype(&std::fclose)> stream(std::fopen(file.c_str(), "r"), &std::fclose);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_X509(stream.get(), nullptr, nullptr, nullptr),
                                                          &X509_free);
  int length = i2d_X509(certificate.get(), nullptr);
  Bytes der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  i2d_X509(certificate.get(), &out);
  return DovelCrypto::certFingerprint(der);
}

// Each char is cast to unsigned char before toupper, because passing toupper a negative value
// other than EOF is undefined.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string withColons(const std::string& hex) {
  std::string out;
  // Hex digits are joined in pairs, with a colon before every pair except the first (i is 0 only
  // then): "abcd" becomes "ab:cd".
  for (std::size_t i = 0; i < hex.size(); i += 2) out += (i ? ":" : "") + hex.substr(i, 2);
  return out;
}

// A leaf for a name the client never asks for, signed by a private
// authority that the server sends along as the intermediate.
class PinnedCertDelegateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TemporaryFolder("dovel-pinning");
    auto in = [](const char* name) { return (folder_->path() / name).string(); };
    std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes ";
    // The authority is marked CA:TRUE so that it can stand as an issuer. The leaf below is named
    // elsewhere.invalid, so no host a test dials matches it.
    ASSERT_EQ(test::run("openssl req -x509" + ec + "-keyout " + in("ca.key") + " -out " + in("ca.pem") +
                        " -subj /CN=Authority -days 2 -addext basicConstraints=critical,CA:TRUE"),
              0);
    ASSERT_EQ(test::run("openssl req" + ec + "-keyout " + in("leaf.key") + " -out " + in("leaf.csr") +
                        " -subj /CN=elsewhere.invalid"),
              0);
    ASSERT_EQ(test::run("openssl x509 -req -in " + in("leaf.csr") + " -CA " + in("ca.pem") + " -CAkey " + in("ca.key") +
                        " -CAcreateserial -days 2 -out " + in("leaf.pem")),
              0);
    // The third argument hands ca.pem to the server to send as the intermediate, so the chain the
    // client sees holds a second certificate with a fingerprint of its own.
    server_ =
        new test::OpenSSLServer(folder_->path() / "leaf.pem", folder_->path() / "leaf.key", folder_->path() / "ca.pem");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }

  static bool accepts(std::optional<std::string> pin, const std::string& host = "127.0.0.1") {
    return test::handshakeSucceeds(server_->port(), PinnedCertDelegate(std::move(pin)), host);
  }

  static inline test::TemporaryFolder* folder_ = nullptr;
  static inline test::OpenSSLServer* server_ = nullptr;
};

TEST_F(PinnedCertDelegateTest, OnlyTheLeafFingerprintOpensTheConnection) {
  auto leaf = fingerprintOfPEM(folder_->path() / "leaf.pem");
  auto authority = fingerprintOfPEM(folder_->path() / "ca.pem");
  struct Case {
    const char* what;
    std::optional<std::string> pin;
    bool accepted;
  } cases[] = {
      {"leaf pin", leaf, true},
      {"upper-case leaf pin", upper(leaf), true},
      {"wrong pin", DovelCrypto::sha256Hex(std::string_view("other")), false},
      {"intermediate's pin", authority, false},
      {"colon-separated pin", withColons(leaf), false},
      {"empty pin", std::string(), false},
      {"no pin: the private authority is not trusted", std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepts(c.pin), c.accepted) << c.what;
  // The pin alone decides: the host name the client asks for does not matter.
  EXPECT_TRUE(accepts(leaf, "localhost"));
}

TEST_F(PinnedCertDelegateTest, AcceptsLeafComparesTheDERFingerprint) {
  // These bytes are not a certificate; the test passes because acceptsLeaf just hashes what it is
  // given and compares.
  Bytes der = bytesOf("not really a certificate");
  auto fingerprint = DovelCrypto::certFingerprint(der);
  EXPECT_TRUE(PinnedCertDelegate(fingerprint).acceptsLeaf(der));
  EXPECT_TRUE(PinnedCertDelegate(upper(fingerprint)).acceptsLeaf(der));
  EXPECT_FALSE(PinnedCertDelegate(std::string()).acceptsLeaf(der));
  EXPECT_FALSE(PinnedCertDelegate(std::nullopt).acceptsLeaf(der));
  // The pin is stored unchanged, not lower-cased, even though the comparison ignores case.
  EXPECT_EQ(PinnedCertDelegate(std::string("AB")).expectedFingerprint(), "AB") << "kept exactly as given";
}

}  // namespace
}  // namespace dovel
