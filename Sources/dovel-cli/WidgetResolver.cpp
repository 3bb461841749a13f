#include "dovel-cli/WidgetResolver.hpp"

#include "DovelKit/Text/TextEquality.hpp"

namespace dovel {

CLIError friendly(const ClientFailure& failure, CallSubject subject) {
  // The client reports an answer that is not HTTP as an empty body; here it
  // can only come from whatever listens at the address given.
  const auto* error = std::get_if<DovelClientError>(&failure);
  if (error && error->kind == DovelClientError::Kind::emptyBody) {
    return CLIError{"what answers at the hub's address does not speak HTTP — check DOVEL_URL or --url"};
  }
  return CLIError{friendlyErrorMessage(failure, subject)};
}

std::vector<const WidgetManifest*> widgetsNamed(const std::vector<WidgetManifest>& widgets, std::string_view name) {
  const auto read = nameAsRead(name);
  std::vector<const WidgetManifest*> named;
  for (const auto& widget : widgets) {
    if (nameAsRead(widget.name) == read) named.push_back(&widget);
  }
  return named;
}

Expected<WidgetManifest, CLIError> resolveWidget(const std::string& query, const DovelClient& client) {
  auto listed = client.listWidgets();
  if (!listed) return friendly(listed.error());
  for (const auto& widget : listed->widgets) {
    if (widget.id == query) return widget;
  }
  auto named = widgetsNamed(listed->widgets, query);
  if (named.empty()) return CLIError{"no widget matching '" + query + "' (try `dovel list`)"};
  if (named.size() > 1) return CLIError{"multiple widgets named '" + query + "' — pass the id instead"};
  return *named.front();
}

}  // namespace dovel
