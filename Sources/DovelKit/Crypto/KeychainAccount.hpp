#pragma once

#include <string_view>

namespace dovel {

// The fixed account names every program of the system uses.
namespace KeychainAccount {
inline constexpr std::string_view pairedMac = "paired-mac";             // defined, unused here
inline constexpr std::string_view deviceId = "device-id";               // defined, unused here
inline constexpr std::string_view certPrivateKey = "cert-private-key";  // defined, unused here
inline constexpr std::string_view certificate = "certificate";          // the hub's TLS identity as JSON
inline constexpr std::string_view writeToken = "write-token";           // UTF-8 text
inline constexpr std::string_view relaySecret = "relay-secret";         // UTF-8 text
}  // namespace KeychainAccount

}  // namespace dovel
