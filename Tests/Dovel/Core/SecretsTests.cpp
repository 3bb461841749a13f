/*
 * Checks loadOrCreateSecret, which reads a keychain item or makes a new 43-character token for it.
 * The fixture points XDG_DATA_HOME into a temporary folder, so the keychain items each test
 * creates live there and are discarded with it. The cases are a first launch followed by re-reads,
 * a stored item that is empty or not text, and an item whose file cannot be read.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/HubSecrets.hpp"
#include "DovelKit/Config/SupportFolder.hpp"
#include "DovelKit/Crypto/DovelKeychain.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

namespace fs = std::filesystem;

class Secrets : public ::testing::Test {
 protected:
  TemporaryFolder home{"dovel-secrets"};
  ScopedEnvironment dataHome{"XDG_DATA_HOME", (home.path() / "data").string()};
};

TEST_F(Secrets, AFirstLaunchMakesTwoTokensThatTheNextLaunchReads) {
  const auto token = loadOrCreateSecret(KeychainAccount::writeToken);
  const auto relay = loadOrCreateSecret(KeychainAccount::relaySecret);
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(relay.size(), 43u);
  // Each account gets its own token, and the later reads return the stored values unchanged.
  EXPECT_NE(token, relay);
  EXPECT_EQ(loadOrCreateSecret(KeychainAccount::writeToken), token);
  EXPECT_EQ(loadOrCreateSecret(KeychainAccount::relaySecret), relay);
}

TEST_F(Secrets, AnEmptyOrNonTextItemIsReplaced) {
  // Both an empty item and bytes that are not valid text are replaced, and the new token is
  // written back to the keychain.
  for (const Bytes& stored : {Bytes{}, Bytes{0xff, 0xfe, 0x00}}) {
    ASSERT_FALSE(DovelKeychain::set(stored, KeychainAccount::writeToken));
    const auto token = loadOrCreateSecret(KeychainAccount::writeToken);
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(DovelKeychain::string(KeychainAccount::writeToken), token);
  }
}

// When the item cannot be read, it is left in place and each call returns a fresh token, so two
// calls differ.
TEST_F(Secrets, AnItemThatCannotBeReadIsKeptAndTheRunGetsATokenOfItsOwn) {
  // A folder where the item's file should be: reading it fails.
  const auto item = *DovelKeychain::itemPath(KeychainAccount::writeToken);
  fs::create_directories(item / "blocked");
  const auto token = loadOrCreateSecret(KeychainAccount::writeToken);
  EXPECT_EQ(token.size(), 43u);
  EXPECT_TRUE(fs::is_directory(item / "blocked"));
  EXPECT_NE(loadOrCreateSecret(KeychainAccount::writeToken), token);
}

}  // namespace
}  // namespace dovel::test
