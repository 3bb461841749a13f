#pragma once

#include <string>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "dovel-cli/Console.hpp"

namespace dovel {

// The friendly message of a failed hub call, as a command reports it.
CLIError friendly(const ClientFailure& failure, CallSubject subject = CallSubject::widget);

// The widget whose id is `query`, else the one widget whose name equals it
// ignoring case. Asks the hub for the catalogue every time.
Expected<WidgetManifest, CLIError> resolveWidget(const std::string& query, const DovelClient& client);

}  // namespace dovel
