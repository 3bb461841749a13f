#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelServer/Pairing/DovelTLSCredential.hpp"

namespace dovel {

// Why a certificate could not be made; nothing of the attempt is kept.
struct CertificateError {
  std::string description;
};

namespace SelfSignedCertificate {

// A new P-256 key and a self-signed server certificate for it: subject and
// issuer CN=`commonName`, a random 20-byte serial, valid from an hour before
// `now` for `validDays` days, not a CA, for digital signatures and key
// encipherment by TLS servers, naming each IPv4 text of `ipAddresses` that
// parses and then each of `dnsNames`.
Expected<DovelTLSCredential, CertificateError> generate(const std::string& commonName,
                                                        const std::vector<std::string>& ipAddresses,
                                                        const std::vector<std::string>& dnsNames, int validDays,
                                                        std::chrono::system_clock::time_point now);

// Four address bytes from dotted decimal: pieces that are not numbers from
// 0 to 255 are dropped, and exactly four must remain.
std::optional<std::array<unsigned char, 4>> parseIPv4(std::string_view text);

}  // namespace SelfSignedCertificate

}  // namespace dovel
