#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "dovel-cli/Console.hpp"

namespace dovel {

// The friendly message of a failed hub call, as a command reports it.
CLIError friendly(const ClientFailure& failure, CallSubject subject = CallSubject::widget);

// The widgets whose names read as `name` does (nameAsRead), the rule by
// which the hub lets one widget hold a name; in their listed order.
std::vector<const WidgetManifest*> widgetsNamed(const std::vector<WidgetManifest>& widgets, std::string_view name);

// The widgets as a message lists them: "<id> (<name>), …".
std::string widgetsListed(const std::vector<const WidgetManifest*>& widgets);

// The widget whose id is `query`, else the one widget whose name reads as
// the name it stands for (wordAsName); an error naming them all when the
// query is one widget's id and another's name, or several widgets' name,
// with what reaches each: a word only when that word reaches it alone.
// Asks the hub for the catalogue every time.
Expected<WidgetManifest, CLIError> resolveWidget(const std::string& query, const DovelClient& client);

}  // namespace dovel
