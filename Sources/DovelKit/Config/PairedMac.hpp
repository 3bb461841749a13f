#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// One Mac a viewer has paired with: where its device listener is, the
// certificate to pin and the session token the hub issued.
struct PairedMac {
  std::string name;
  std::string host;
  std::int64_t port = 0;
  std::string certFingerprint;
  std::string sessionToken;
  std::optional<std::string> macAddress;
  std::optional<std::string> macKind;
  std::optional<std::string> relayBaseURL;

  static constexpr auto fields = std::tuple{
      field("name", &PairedMac::name),
      field("host", &PairedMac::host),
      field("port", &PairedMac::port),
      field("certFingerprint", &PairedMac::certFingerprint),
      field("sessionToken", &PairedMac::sessionToken),
      field("macAddress", &PairedMac::macAddress),
      field("macKind", &PairedMac::macKind),
      field("relayBaseURL", &PairedMac::relayBaseURL),
  };

  // The same Mac is the same certificate (compared exactly).
  [[nodiscard]] const std::string& id() const { return certFingerprint; }

  // "scheme://host:port", the host as stored (an IPv6 literal stays
  // unbracketed); nothing when that is not a URL.
  [[nodiscard]] std::optional<std::string> baseURL(std::string_view scheme = "https") const;
  // `relayBaseURL` when present and a URL.
  [[nodiscard]] std::optional<std::string> relayURL() const;
};

}  // namespace dovel
