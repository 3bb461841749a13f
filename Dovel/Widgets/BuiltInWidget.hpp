#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DovelKit/Models/Action.hpp"
#include "DovelKit/Models/WidgetCapability.hpp"

namespace dovel {

// One action a built-in widget declares.
struct BuiltInAction {
  std::string actionId;
  WidgetCapability capability;
  std::vector<std::string> argKeys;
};

// One widget the application carries. `slug` is its stable identity,
// stored in the installed widget's builtInSlug; `resource` names its HTML
// document among the application's resources, without ".html".
struct BuiltInWidget {
  std::string slug;
  std::int64_t version = 0;
  std::map<std::int64_t, std::string> changelog;  // version to a one-line note
  std::string name;
  std::string subtitle;
  std::string resource;
  std::vector<BuiltInAction> actions;
  std::string icon;  // a symbol name
};

// The four built-ins, in the order they are offered and claimed.
const std::vector<BuiltInWidget>& builtInWidgets();

// The row with that slug; nothing when the table has none.
const BuiltInWidget* builtInWidget(std::string_view slug);

// The row's actions as the hub stores them, in table order: each described
// by the row's name, with its argument keys, never asking for confirmation.
std::vector<ActionDefinition> builtInActionDefinitions(const BuiltInWidget& row);

}  // namespace dovel
