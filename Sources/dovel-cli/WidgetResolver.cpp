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

namespace {

// What a word given for a widget matches: the widget whose id it is, and
// the others whose names read as the name it stands for.
struct Matches {
  const WidgetManifest* byId = nullptr;
  std::vector<const WidgetManifest*> byName;
};

Matches matches(const std::vector<WidgetManifest>& widgets, const std::string& word) {
  Matches found{nullptr, widgetsNamed(widgets, wordAsName(word))};
  for (const auto& widget : widgets) {
    if (widget.id != word) continue;
    found.byId = &widget;
    std::erase(found.byName, &widget);
  }
  return found;
}

// The one widget the word reaches: the widget whose id it is when no other
// is named so (an id that is also another's name acts on neither), else
// the one widget named so; nothing otherwise.
const WidgetManifest* reached(const Matches& found) {
  if (found.byId) return found.byName.empty() ? found.byId : nullptr;
  return found.byName.size() == 1 ? found.byName.front() : nullptr;
}

// A word that reaches `widget`, its id or else its name; nothing when
// neither does: a name kept from before the hub refused names shaped as
// ids can take a widget's id, and its own name can be another's id.
std::optional<std::string> wordReaching(const std::vector<WidgetManifest>& widgets, const WidgetManifest& widget) {
  for (const auto& word : {widget.id, widget.name}) {
    if (reached(matches(widgets, word)) == &widget) return word;
  }
  return std::nullopt;
}

// What reaches each of `widgets`, the word to pass or, for one that no word
// reaches, what makes its id reach it: deleting the widgets named with it,
// by a word that reaches each, or from the Dovel app, which takes no word.
std::string reachingAdvice(const std::vector<WidgetManifest>& catalogue,
                           const std::vector<const WidgetManifest*>& widgets) {
  std::string advice;
  bool deletes = false;
  for (const auto* widget : widgets) {
    advice += advice.empty() ? "" : "; ";
    if (auto word = wordReaching(catalogue, *widget)) {
      advice += "pass " + shellWord(*word) + " for " + widgetsListed({widget});
      continue;
    }
    const auto holders = matches(catalogue, widget->id).byName;
    std::string ways;
    for (const auto* holder : holders) {
      auto word = wordReaching(catalogue, *holder);
      ways += (ways.empty() ? "" : ", ") + (word ? "`" + suggestedCommand("delete", {*word}) + "`"
                                                 : widgetsListed({holder}) + " from its menu in the Dovel app");
    }
    const bool one = holders.size() == 1;
    advice += "no word reaches " + widgetsListed({widget}) + " while " + widgetsListed(holders) +
              (one ? " holds" : " hold") + " its id as a name: delete " + (one ? "that widget" : "those widgets") +
              " first (" + ways + "), then " + shellWord(widget->id) + " reaches it";
    deletes = true;
  }
  if (deletes) advice += "; to keep a widget you delete, publish it again under another name first";
  return advice;
}

}  // namespace

Expected<std::optional<WidgetManifest>, CLIError> findWidget(const std::string& query,
                                                             const std::vector<WidgetManifest>& catalogue) {
  const auto found = matches(catalogue, query);
  if (const auto* widget = reached(found)) return std::optional(*widget);
  if (!found.byId && found.byName.empty()) return std::optional<WidgetManifest>();
  const bool allReached = [&] {
    for (const auto* widget : found.byName) {
      if (!wordReaching(catalogue, *widget)) return false;
    }
    return !found.byId || wordReaching(catalogue, *found.byId);
  }();
  if (found.byId) {
    // A name kept from before the hub refused names shaped as ids: which
    // of the two the word was pasted for is unknown.
    const auto both = shellWord(query) + " is the id of " + widgetsListed({found.byId}) + " and the name of " +
                      widgetsListed(found.byName) + " — nothing was done; ";
    if (!allReached) {
      std::vector<const WidgetManifest*> widgets{found.byId};
      widgets.insert(widgets.end(), found.byName.begin(), found.byName.end());
      return CLIError{both + reachingAdvice(catalogue, widgets)};
    }
    return CLIError{both + "pass the first by its name, " +
                    (found.byName.size() == 1 ? "the other by its id" : "the others by their ids")};
  }
  const auto many = "multiple widgets named " + shellWord(query) + " — ";
  if (!allReached) return CLIError{many + reachingAdvice(catalogue, found.byName)};
  return CLIError{many + "pass the id instead: " + widgetsListed(found.byName)};
}

Expected<WidgetManifest, CLIError> resolveWidget(const std::string& query, const DovelClient& client) {
  auto listed = client.listWidgets();
  if (!listed) return friendly(listed.error());
  auto found = findWidget(query, listed->widgets);
  if (!found) return found.error();
  if (*found) return std::move(**found);
  auto missing = "no widget matching " + shellWord(query) + " (try `dovel list`)";
  // Pasted between plain quotes, a listed escape stays a backslash and letters.
  if (query.find('\\') != std::string::npos) {
    missing +=
        " — a name with characters that show nothing lists as $'…' with them escaped: paste it whole, "
        "$ included, or pass the widget's id";
  }
  return CLIError{missing};
}

std::string nameTakenRefusal(const DovelClientError& taken, const std::string& path, const DovelClient& client) {
  const auto said =
      "a widget named " + shellWord(taken.text) + " already exists — " + std::string(kNameAsReadRule) + "; ";
  auto listed = client.listWidgets();
  const WidgetManifest* holder = nullptr;
  if (listed) {
    for (const auto& widget : listed->widgets) {
      if (widget.id == taken.widgetId) holder = &widget;
    }
  }
  if (!holder) return said + "update that widget, or choose another --name";
  // Its id can be another's name, kept from before the hub refused names shaped as ids.
  if (auto word = wordReaching(listed->widgets, *holder)) {
    return said + "`" + suggestedCommand("update", {*word, path}) + "` changes its code, or choose another --name";
  }
  return said + "choose another --name, or to update that widget: " + reachingAdvice(listed->widgets, {holder});
}

}  // namespace dovel
