#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// The cases of ControlAuth; records compare through dovel's record equality.
namespace controlauth {
using dovel::operator==;

// Hub → device: the nonce to answer (43 characters of unpadded base64url).
struct Challenge {
  static constexpr std::string_view tag = "challenge";
  std::string nonce;
  static constexpr auto fields = std::tuple{field("nonce", &Challenge::nonce)};
};

// Device → hub: the paired device's id and its challenge response over the nonce.
struct Response {
  static constexpr std::string_view tag = "response";
  std::string deviceId;
  std::string mac;
  static constexpr auto fields = std::tuple{field("deviceId", &Response::deviceId), field("mac", &Response::mac)};
};

struct Accepted {
  static constexpr std::string_view tag = "accepted";
  static constexpr auto fields = std::tuple{};
};

struct Rejected {
  static constexpr std::string_view tag = "rejected";
  static constexpr auto fields = std::tuple{};
};

}  // namespace controlauth

// The opening exchange of the /control socket, one message per text frame.
using ControlAuth =
    std::variant<controlauth::Challenge, controlauth::Response, controlauth::Accepted, controlauth::Rejected>;

// Compiled once, in ControlAuth.cpp.
DOVEL_EXTERN_RECORD_CODER(ControlAuth);

}  // namespace dovel
