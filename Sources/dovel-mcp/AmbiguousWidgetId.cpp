#include "dovel-mcp/AmbiguousWidgetId.hpp"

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
  return ToolError{"\"" + owner->id + "\" is the id of widget " + widgetNamed(*owner) + " and the name of " + others +
                   " — nothing was done. To act on a widget named so, pass its own id; to act on " + owner->id +
                   ", first delete the widget named so (to keep it, publish it again under another name first)."};
}

}  // namespace dovel
