/*
 * Gives the hub one lasting TLS identity: reads the credential from the keychain, and only when
 * none is there generates one and stores it.
 */
#include "DovelServer/Pairing/TLSIdentity.hpp"

#include "DovelKit/Crypto/DovelKeychain.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel::TLSIdentity {

Expected<DovelTLSCredential, std::variant<KeychainError, CertificateError>> loadOrCreate(
    const std::string& commonName, const std::vector<std::string>& ipAddresses,
    std::chrono::system_clock::time_point now) {
  using Error = std::variant<KeychainError, CertificateError>;
  auto stored = DovelKeychain::readCodable<DovelTLSCredential>(KeychainAccount::certificate);
  if (!stored) return Error(stored.error());
  if (*stored) return std::move(**stored);
  auto made = SelfSignedCertificate::generate(commonName, ipAddresses, {"localhost"}, validDays, now);
  if (!made) return Error(made.error());
  // A credential that could not be stored is not returned, so devices never pin a fingerprint that
  // would change on the next start.
  if (auto error = DovelKeychain::setCodable(*made, KeychainAccount::certificate)) return Error(*error);
  return std::move(*made);
}

}  // namespace dovel::TLSIdentity
