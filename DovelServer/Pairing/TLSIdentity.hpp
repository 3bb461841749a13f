#pragma once

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Crypto/KeychainError.hpp"
#include "DovelServer/Pairing/SelfSignedCertificate.hpp"

namespace dovel {

namespace TLSIdentity {

inline constexpr int validDays = 3650;

// The credential stored in the keychain account "certificate", or, when
// none is stored or it does not decode, a new one for `commonName`, the
// given addresses and "localhost", stored before it is returned. The
// fingerprint devices pin thus survives restarts and address changes. A
// keychain that cannot be read is an error: the stored identity is never
// replaced because of it.
Expected<DovelTLSCredential, std::variant<KeychainError, CertificateError>> loadOrCreate(
    const std::string& commonName, const std::vector<std::string>& ipAddresses,
    std::chrono::system_clock::time_point now);

}  // namespace TLSIdentity

}  // namespace dovel
