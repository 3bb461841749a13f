#include "dovel-cli/WidgetResolver.hpp"

#include "DovelKit/Text/TextEquality.hpp"
#include "dovel-cli/ShellWord.hpp"

namespace dovel {

CLIError friendly(const ClientFailure& failure, CallSubject subject) {
  const auto* error = std::get_if<DovelClientError>(&failure);
  // The client reports an answer that is not HTTP as an empty body; here it
  // can only come from whatever listens at the address given.
  if (error && error->kind == DovelClientError::Kind::emptyBody) {
    return CLIError{"what answers at the hub's address does not speak HTTP — check DOVEL_URL or --url"};
  }
  if (error && error->kind == DovelClientError::Kind::nameTaken) {
    return CLIError{"a widget named " + shellWord(error->text) + " already exists (" + shellWord(error->widgetId) +
                    ") — " + std::string(kNameAsReadRule) + "; update that widget, or choose another name"};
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

std::string widgetsListed(const std::vector<const WidgetManifest*>& widgets) {
  std::string listed;
  for (const auto* widget : widgets) {
    listed += (listed.empty() ? "" : ", ") + shellWord(widget->id) + " (" + shellWord(widget->name) + ")";
  }
  return listed;
}

Expected<WidgetManifest, CLIError> resolveWidget(const std::string& query, const DovelClient& client) {
  auto listed = client.listWidgets();
  if (!listed) return friendly(listed.error());
  auto named = widgetsNamed(listed->widgets, wordAsName(query));
  for (const auto& widget : listed->widgets) {
    if (widget.id != query) continue;
    std::erase(named, &widget);
    if (named.empty()) return widget;
    // A name kept from before the hub refused names shaped as ids: which
    // of the two the word was pasted for is unknown.
    return CLIError{shellWord(query) + " is the id of " + widgetsListed({&widget}) + " and the name of " +
                    widgetsListed(named) + " — nothing was done; pass the first by its name, " +
                    (named.size() == 1 ? "the other by its id" : "the others by their ids")};
  }
  if (named.size() > 1) {
    return CLIError{"multiple widgets named " + shellWord(query) + " — pass the id instead: " + widgetsListed(named)};
  }
  if (!named.empty()) return *named.front();
  auto missing = "no widget matching " + shellWord(query) + " (try `dovel list`)";
  // Pasted between plain quotes, a listed escape stays a backslash and letters.
  if (query.find('\\') != std::string::npos) {
    missing +=
        " — a name with characters that show nothing lists as $'…' with them escaped: paste it whole, "
        "$ included, or pass the widget's id";
  }
  return CLIError{missing};
}

}  // namespace dovel
