#pragma once

#include <optional>
#include <variant>

#include "DovelKit/Net/DovelClientError.hpp"

namespace dovel::test {

// The hub's own error inside a client failure, or nothing for a failure of
// the transport, the encoding or the relay.
inline std::optional<DovelClientError> clientError(const ClientFailure& failure) {
  if (const auto* error = std::get_if<DovelClientError>(&failure)) return *error;
  return std::nullopt;
}

}  // namespace dovel::test
