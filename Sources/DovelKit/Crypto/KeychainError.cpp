/*
 * Builds the sentence for a KeychainError, turning the errno status into its standard system
 * message.
 */
#include "DovelKit/Crypto/KeychainError.hpp"

#include <system_error>

namespace dovel {

std::string KeychainError::message() const {
  switch (kind) {
    case Kind::encodingFailed:
      return "The keychain value could not be encoded as JSON: " + detail;
    case Kind::unexpectedStatus:
      break;
  }
  // Reached for unexpectedStatus; generic_category reads status as an errno value.
  return "The keychain store failed to " + detail + ": " + std::generic_category().message(status) +
         ". Check that the support folder exists, is yours and is writable.";
}

}  // namespace dovel
