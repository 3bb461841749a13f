#pragma once

#include <optional>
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

// The widget of `catalogue` whose id is `query`, else the one widget whose
// name reads as the name it stands for (wordAsName); nothing when no widget
// has it as id or name; an error naming them all when the query is one
// widget's id and another's name, or several widgets' name, with what
// reaches each: a word only when that word reaches it alone.
Expected<std::optional<WidgetManifest>, CLIError> findWidget(const std::string& query,
                                                             const std::vector<WidgetManifest>& catalogue);

// The widget findWidget finds in the hub's catalogue, asked for every time;
// an error when there is none.
Expected<WidgetManifest, CLIError> resolveWidget(const std::string& query, const DovelClient& client);

// What a publish of `path` refused for a name another widget holds (`taken`)
// says: the `dovel update` that changes that widget's code, by a word that
// reaches it, or what makes its id reach it.
std::string nameTakenRefusal(const DovelClientError& taken, const std::string& path, const DovelClient& client);

}  // namespace dovel
