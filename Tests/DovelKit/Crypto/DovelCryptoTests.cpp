// Swapping in a failing random method needs the old RAND_METHOD interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "DovelKit/Crypto/DovelCrypto.hpp"

#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <set>

namespace dovel {
namespace {

// makeToken's argument is a byte count. The default gives 43 characters, which is 32 bytes
// unpadded. Two hundred draws must all differ and must use only the URL-safe alphabet.
TEST(DovelCrypto, TokensAreUnpaddedBase64URLOfTheGivenLength) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto token = DovelCrypto::makeToken();
    ASSERT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(DovelCrypto::makeToken(16).size(), 22u);
  EXPECT_EQ(DovelCrypto::makeToken(0), "");
  // Decoding a 5-byte token gives back exactly 5 bytes, so the length counts bytes and not
  // characters.
  EXPECT_EQ(bytesFromBase64URL(DovelCrypto::makeToken(5))->size(), 5u);
}

int failingRandomBytes(unsigned char*, int) { return 0; }
int failingStatus() { return 0; }

void makeTokenWithFailingRandomSource() {
  // RAND_METHOD fields run seed, bytes, cleanup, add, pseudorand, status. Both generators and the
  // status report fail here. The struct is static because OpenSSL keeps the pointer after
  // RAND_set_rand_method returns.
  static RAND_METHOD failing{nullptr, failingRandomBytes, nullptr, nullptr, failingRandomBytes, failingStatus};
  RAND_set_rand_method(&failing);
  DovelCrypto::makeToken();
}

// EXPECT_DEATH runs the statement in a child process, so the failing random method never reaches
// later tests. makeToken must abort with this message rather than return a weak token.
TEST(DovelCryptoDeathTest, AFailingRandomSourceStopsTheProgram) {
  EXPECT_DEATH(makeTokenWithFailingRandomSource(), "secure random generator failed");
}

TEST(DovelCrypto, SHA256KnownAnswers) {
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(DovelCrypto::sha256Hex(std::string_view()), empty);
  // A fingerprint of no bytes equals the SHA-256 of the empty string, in lowercase hex.
  EXPECT_EQ(DovelCrypto::certFingerprint(Bytes{}), empty);
  EXPECT_EQ(DovelCrypto::sha256Hex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DovelCrypto, ChallengeResponseKnownAnswers) {
  struct Case {
    std::string token, nonce, mac;
  } cases[] = {
      // RFC 4231 test case 2.
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      // A key longer than the 64-byte block is hashed first; text is UTF-8.
      {std::string(100, 'k'), "n\u00e9once", "800c4f1b289609c11fcfc3dd567ef06bbae84c106fc80a45b26d82a225a4afb3"},
  };
  // Each case is run twice to show that one call leaves no state that changes the next answer.
  for (const auto& c : cases) {
    EXPECT_EQ(DovelCrypto::challengeResponse(c.token, c.nonce), c.mac) << c.token;
    EXPECT_EQ(DovelCrypto::challengeResponse(c.token, c.nonce), c.mac) << "stable";
  }
}

// Inputs of different length, or differing only in letter case, are unequal. An embedded NUL is
// compared as an ordinary byte, so the string_view keeps the explicit length 3.
TEST(DovelCrypto, ConstantTimeEquals) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},        {"a", "ab", false},   {"abc", "abd", false},
      {"ABC", "abc", false}, {"abc", "abc", true}, {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(DovelCrypto::constantTimeEquals(c.a, c.b), c.equal) << c.a << "/" << c.b;
}

TEST(DovelCrypto, VerifyPinnedIgnoresLetterCaseOnly) {
  auto fingerprint = DovelCrypto::sha256Hex(bytesOf("certificate"));
  std::string upper = fingerprint;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Only letter case is ignored, in either argument order. A dropped character or an empty side
  // still fails, while two empty strings match.
  EXPECT_TRUE(DovelCrypto::verifyPinned(fingerprint, upper));
  EXPECT_TRUE(DovelCrypto::verifyPinned(upper, fingerprint));
  EXPECT_FALSE(DovelCrypto::verifyPinned(fingerprint, fingerprint.substr(1)));
  EXPECT_FALSE(DovelCrypto::verifyPinned(fingerprint, ""));
  EXPECT_TRUE(DovelCrypto::verifyPinned("", ""));
  // Case folding also covers non-ASCII letters in UTF-8.
  EXPECT_TRUE(DovelCrypto::verifyPinned("\u00c9T\u00c9", "\u00e9t\u00e9"));
  // Bytes that are not UTF-8 are compared as they are.
  EXPECT_TRUE(DovelCrypto::verifyPinned("A\xff", "a\xff"));
  // Only the ASCII letter folds in non-UTF-8 input, and the differing high byte still makes the
  // values unequal.
  EXPECT_FALSE(DovelCrypto::verifyPinned("A\xff", "a\xfe"));
}

}  // namespace
}  // namespace dovel
