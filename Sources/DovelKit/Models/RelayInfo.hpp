#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// Whether devices may reach this hub through the relay service, and where.
struct RelayInfo {
  bool enabled = false;
  std::optional<std::string> baseURL;

  static constexpr auto fields = std::tuple{
      field("enabled", &RelayInfo::enabled),
      field("baseURL", &RelayInfo::baseURL),
  };
};

}  // namespace dovel
