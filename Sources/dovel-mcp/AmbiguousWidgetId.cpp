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

// The refusal of `widgetId` when it is one widget's id and another's name in `catalogue`.
std::optional<ToolError> ambiguousIn(const std::vector<WidgetManifest>& catalogue, std::string_view widgetId) {
  const auto read = nameAsRead(widgetId);
  const WidgetManifest* owner = nullptr;
  std::vector<const WidgetManifest*> named;
  for (const auto& widget : catalogue) {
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
                         std::any_of(catalogue.begin(), catalogue.end(), [&](const WidgetManifest& other) {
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

}  // namespace

std::optional<ToolError> ambiguousWidgetIdRefusal(const DovelClient& hub, std::string_view widgetId) {
  if (!readsAsWidgetId(widgetId)) return std::nullopt;
  auto listed = hub.listWidgets();
  if (!listed) return ToolError{"the hub's widgets could not be listed: " + friendlyErrorMessage(listed.error())};
  return ambiguousIn(listed->widgets, widgetId);
}

ToolError nameTakenRefusal(const DovelClient& hub, const DovelClientError& taken) {
  auto listed = hub.listWidgets();
  if (!listed) return ToolError{taken.friendlyMessage()};
  const auto said = "a widget named '" + taken.text + "' already exists (" + taken.widgetId + ") — " +
                    std::string(kNameAsReadRule) + "; ";
  // Its id can be another's name, kept from before the hub refused names shaped as ids.
  if (auto refused = ambiguousIn(listed->widgets, taken.widgetId)) {
    return ToolError{
        said + "choose another name, or to update that widget first make its id reach it: " + refused->description};
  }
  return ToolError{said + "update_widget(\"" + taken.widgetId + "\") changes its code, or choose another name"};
}

}  // namespace dovel
