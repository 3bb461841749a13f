#pragma once

#include <string>
#include <tuple>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// The hub's TLS identity: its self-signed certificate, the certificate's
// private key, and the fingerprint devices pin. Kept as JSON in the
// keychain account "certificate".
struct DovelTLSCredential {
  std::string certificatePEM;  // "CERTIFICATE" PEM of the DER certificate
  std::string privateKeyPEM;   // PKCS #8 PEM of the P-256 key
  std::string fingerprint;     // lower-case hex SHA-256 of the DER

  static constexpr auto fields = std::tuple{
      field("certificatePEM", &DovelTLSCredential::certificatePEM),
      field("privateKeyPEM", &DovelTLSCredential::privateKeyPEM),
      field("fingerprint", &DovelTLSCredential::fingerprint),
  };
};

}  // namespace dovel
