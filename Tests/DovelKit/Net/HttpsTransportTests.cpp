// The hub client over https: a pinned hub certificate is trusted exactly
// when it matches, with no authority or host name involved.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "DovelKit/Net/DovelClient.hpp"
#include "support/OpenSSLServer.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;

// One certificate and one server serve every test in the suite. TearDownTestSuite deletes the
// server before the folder that holds its key and certificate files.
class HttpsTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TemporaryFolder("dovel-https");
    auto in = [](const char* name) { return (folder_->path() / name).string(); };
    ASSERT_EQ(test::run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                        in("hub.key") + " -out " + in("hub.pem") + " -subj /CN=hub -days 2 -outform PEM"),
              0);
    // The PEM certificate is re-encoded as DER because the pin is the SHA-256 of the DER bytes,
    // which fingerprint() reads from hub.der.
    ASSERT_EQ(test::run("openssl x509 -in " + in("hub.pem") + " -outform DER -out " + in("hub.der")), 0);
    server_ = new test::OpenSSLServer(folder_->path() / "hub.pem", folder_->path() / "hub.key");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }

  static std::string fingerprint() {
    std::ifstream file(folder_->path() / "hub.der", std::ios::binary);
    std::string der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The file is read whole in binary mode, so every DER byte is hashed into the hex pin that the
    // client compares.
    return sha256Hex(der);
  }

  static ClientResult<ListWidgetsResult> listWith(std::optional<std::string> pin) {
    // Each call builds a fresh client against the loopback server's port, so no connection or pin
    // carries over between calls.
    DovelClient client("https://127.0.0.1:" + std::to_string(server_->port()), std::move(pin), "tok", nullptr);
    return client.listWidgets();
  }

  static test::TemporaryFolder* folder_;
  static test::OpenSSLServer* server_;
};

test::TemporaryFolder* HttpsTransportTest::folder_ = nullptr;
test::OpenSSLServer* HttpsTransportTest::server_ = nullptr;

TransportErrorKind transportKind(const ClientFailure& failure) {
  const auto* error = std::get_if<TransportError>(&failure);
  // Any failure that is not a TransportError maps to io, so a test expecting tls still fails when
  // the error came from elsewhere.
  return error ? error->kind : TransportErrorKind::io;
}

TEST_F(HttpsTransportTest, MatchingPinReachesTheServer) {
  // The test server answers with an HTML page: the exchange got through TLS
  // and failed only at decoding.
  for (auto pin : {fingerprint(), [] {
                     auto upper = fingerprint();
                     // This is the same fingerprint with every hex letter upper-cased; it must be
                     // accepted just like the lower-case one.
                     for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                     return upper;
                   }()}) {
    auto result = listWith(pin);
    // A failure is expected even with a matching pin; what matters is that it is a decoding error,
    // not a transport one.
    ASSERT_FALSE(result);
    const auto* error = std::get_if<DovelClientError>(&result.error());
    ASSERT_TRUE(error) << friendlyErrorMessage(result.error());
    EXPECT_EQ(error->kind, DovelClientError::Kind::decoding);
  }
}

TEST_F(HttpsTransportTest, OtherPinsAndNoPinAreRefused) {
  // Sixty-four 'a' characters have the length of a SHA-256 hex pin but not its value, so this
  // tests the comparison rather than the format.
  auto wrong = listWith(std::string(64, 'a'));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(transportKind(wrong.error()), TransportErrorKind::tls) << friendlyErrorMessage(wrong.error());
  // Without a pin a self-signed certificate fails the ordinary checks.
  auto unpinned = listWith(std::nullopt);
  ASSERT_FALSE(unpinned);
  EXPECT_EQ(transportKind(unpinned.error()), TransportErrorKind::tls) << friendlyErrorMessage(unpinned.error());
}

}  // namespace
}  // namespace dovel
