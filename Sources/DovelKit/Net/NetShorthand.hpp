#pragma once

// The client transports' shorthand: the Asio and Beast aliases, and the
// failure their steps hand back. Only their own sources include it.

#include <optional>

#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Net/NetAliases.hpp"

namespace dovel {

using Failure = std::optional<TransportError>;

}  // namespace dovel
