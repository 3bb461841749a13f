#include "dovel-mcp/AmbiguousWidgetId.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/Models/WidgetIdShape.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Text/TextEquality.hpp"

namespace dovel {

namespace {

// "<id> (\"<name>\")", the name as JSON writes a string.
std::string widgetNamed(const WidgetManifest& widget) {
  std::string text = widget.id + " (";
  appendJSONString(text, widget.name);
  return text + ")";
}

}  // namespace

std::optional<ToolError> ambiguousWidgetIdRefusal(const DovelClient& hub, std::string_view widgetId) {
  if (!readsAsWidgetId(widgetId)) return std::nullopt;
  auto listed = hub.listWidgets();
  if (!listed) return ToolError{"the hub's widgets could not be listed: " + friendlyErrorMessage(listed.error())};
  const auto read = nameAsRead(widgetId);
  const WidgetManifest* owner = nullptr;
  std::vector<const WidgetManifest*> named;
  for (const auto& widget : listed->widgets) {
    if (widget.id == widgetId) {
      owner = &widget;
    } else if (nameAsRead(widget.name) == read) {
      named.push_back(&widget);
    }
  }
  if (!owner || named.empty()) return std::nullopt;
  std::string others;
  for (const auto* widget : named) others += (others.empty() ? "" : ", ") + widgetNamed(*widget);
  const auto said = "\"" + owner->id + "\" is the id of widget " + widgetNamed(*owner) + " and the name of " + others +
                    " — nothing was done. ";
  const auto keep = " (to keep it, publish it again under another name first).";
  // A widget named so whose own id is yet another's name is reached by no
  // id: the Dovel app, which needs none, deletes it.
  std::string unreached;
  for (const auto* widget : named) {
    const auto ownId = nameAsRead(widget->id);
    const bool idTaken = readsAsWidgetId(widget->id) &&
                         std::any_of(listed->widgets.begin(), listed->widgets.end(), [&](const WidgetManifest& other) {
                           return other.id != widget->id && nameAsRead(other.name) == ownId;
                         });
    if (idTaken) unreached += (unreached.empty() ? "" : ", ") + widgetNamed(*widget);
  }
  if (unreached.empty()) {
    return ToolError{said + "To act on a widget named so, pass its own id; to act on " + owner->id +
                     ", first delete the widget named so" + keep};
  }
  return ToolError{said + "No id reaches " + unreached + ": its own id is another widget's name too. To act on " +
                   owner->id +
                   ", first delete the widget named so from its menu in the Dovel app, where no id is "
                   "needed" +
                   keep};
}

}  // namespace dovel
