#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelServer/Pairing/DovelTLSCredential.hpp"

namespace dovel {

// The hub's secrets and TLS identity, kept in the keychain store.

// The keychain item's text, or a new 43-character token stored under the
// account first. An empty or non-UTF-8 item counts as missing. A read that
// fails gives a new token for this run without replacing the item; a
// failed store is logged and the new token is still used.
std::string loadOrCreateSecret(std::string_view account);

// The stored TLS identity, or a new one for `macName` and `addresses`. When
// the keychain store fails, this run gets a certificate that is not stored;
// when no certificate can be made at all, `fatal` is called and nothing
// comes back.
std::optional<DovelTLSCredential> loadOrCreateCredential(const std::string& macName,
                                                         const std::vector<std::string>& addresses,
                                                         const std::function<void(const std::string&)>& fatal);

}  // namespace dovel
