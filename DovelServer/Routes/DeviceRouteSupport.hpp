#pragma once

// Caller checks and small helpers the device routes share.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Models/Pairing.hpp"
#include "DovelServer/Kernel/Router.hpp"

namespace dovel {

class PairingService;

// The session check: a bearer token that names a device seen within 30 days
// (which refreshes its last-seen time). 401 otherwise.
RouteGate sessionGate(std::shared_ptr<PairingService> pairing, std::function<double()> now);

// The second step of device authentication, after the session check in the
// gate: the record stored under the request's token, or nothing when the
// device has gone in between.
std::optional<PairingRecord> callingDevice(const HttpRequest& request, const PairingService& pairing);

// `text` without Unicode white space and line breaks at either end.
std::string trimmedWhitespace(std::string_view text);

}  // namespace dovel
