/*
 * Loads the hub's secret and TLS identity from the keychain. When the keychain fails, it falls
 * back to values made only for this run. Only a certificate that cannot be made at all is fatal.
 */
#include "Dovel/Core/HubSecrets.hpp"

#include <chrono>

#include "Dovel/Core/AppLog.hpp"
#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/Crypto/DovelKeychain.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "DovelServer/Pairing/TLSIdentity.hpp"

namespace dovel {

std::string loadOrCreateSecret(std::string_view account) {
  // An error means the read failed; an empty optional means there is no usable item.
  auto stored = DovelKeychain::readString(account);
  if (!stored) {
    // The item may still hold the secret agents were given: never replace it.
    appLog().error("keychain item " + std::string(account) + " cannot be read (" + stored.error().message() +
                   "); this run uses a new one without storing it");
    return DovelCrypto::makeToken();
  }
  // A present item is returned as read; only a missing one is replaced by a new token.
  if (*stored) return std::move(**stored);
  auto made = DovelCrypto::makeToken();
  // The token is used even when storing fails, so a later launch makes a different one.
  if (auto error = DovelKeychain::setString(made, account)) {
    appLog().error("keychain item " + std::string(account) + " cannot be stored: " + error->message());
  }
  return made;
}

std::optional<DovelTLSCredential> loadOrCreateCredential(const std::string& macName,
                                                         const std::vector<std::string>& addresses,
                                                         const std::function<void(const std::string&)>& fatal) {
  const auto now = std::chrono::system_clock::now();
  // A failure here is either a keychain error or a certificate error.
  auto identity = TLSIdentity::loadOrCreate(macName, addresses, now);
  if (identity) return std::move(*identity);
  CertificateError failure;
  if (const auto* keychain = std::get_if<KeychainError>(&identity.error())) {
    // The stored identity, if any, stays for the next launch; this run gets
    // one of its own so the hub can still serve.
    appLog().error("TLS identity cannot be kept in the keychain (" + keychain->message() +
                   "); this run uses a certificate that is not stored");
    // Made with the same name, addresses, validity and time as a stored identity, but never
    // written to the keychain.
    auto made = SelfSignedCertificate::generate(macName, addresses, {"localhost"}, TLSIdentity::validDays, now);
    if (made) return std::move(*made);
    failure = made.error();
  } else {
    failure = std::get<CertificateError>(identity.error());
  }
  appLog().error("self-signed cert generation failed: " + failure.description);
  // Without a fatal handler, the failure is only logged and nothing is returned.
  if (fatal) fatal("Dovel could not generate its TLS certificate: " + failure.description);
  return std::nullopt;
}

}  // namespace dovel
