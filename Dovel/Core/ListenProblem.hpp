#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DovelServer/Http/ServerOptions.hpp"

namespace dovel {

// What kept the hub from listening on a port.
enum class ListenFailure { portInUse, notPermitted, addressUnavailable, other };

// Why the hub does not listen, for the views to say in their own words.
struct ListenProblem {
  ListenFailure failure = ListenFailure::other;
  std::uint16_t port = 0;
  // The system's own words, for a failure none of the others names.
  std::string reason;
  friend bool operator==(const ListenProblem&, const ListenProblem&) = default;
};

// The problem a run of the hub ended on: none when it ended cleanly or on
// something else than a port (its TLS identity).
std::optional<ListenProblem> listenProblemOf(const std::optional<ServerError>& error);

}  // namespace dovel
