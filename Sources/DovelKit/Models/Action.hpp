#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Models/WidgetCapability.hpp"

namespace dovel {

enum class ActionRole { declared, stored };

// An action as a publisher declares it (ActionSpec) or as the hub stores and
// runs it (ActionDefinition): two types with one field list and JSON form.
// A missing `requiresConfirmation` reads as false, as the published tool
// schemas leave it optional; it is always written.
template <ActionRole role>
struct Action {
  std::string actionId;
  WidgetCapability capability;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> argKeys;  // absent: any argument names
  bool requiresConfirmation = false;

  static constexpr auto fields = std::tuple{
      field("actionId", &Action::actionId),
      field("capability", &Action::capability),
      field("description", &Action::description),
      field("argKeys", &Action::argKeys),
      field("requiresConfirmation", &Action::requiresConfirmation, WhenMissing::useDefault),
  };

  // A declared action as the hub keeps it; never the other way round.
  [[nodiscard]] Action<ActionRole::stored> definition() const requires(role == ActionRole::declared) {
    return {actionId, capability, description, argKeys, requiresConfirmation};
  }
};

using ActionSpec = Action<ActionRole::declared>;
using ActionDefinition = Action<ActionRole::stored>;

// The body of /admin/register-action: one action for an existing widget.
struct RegisterActionArgs {
  std::string widgetId;
  std::string actionId;
  WidgetCapability capability;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> argKeys;
  bool requiresConfirmation = false;

  static constexpr auto fields = std::tuple{
      field("widgetId", &RegisterActionArgs::widgetId),
      field("actionId", &RegisterActionArgs::actionId),
      field("capability", &RegisterActionArgs::capability),
      field("description", &RegisterActionArgs::description),
      field("argKeys", &RegisterActionArgs::argKeys),
      field("requiresConfirmation", &RegisterActionArgs::requiresConfirmation, WhenMissing::useDefault),
  };
  static constexpr std::array<std::string_view, 1> textsNotKept{"widgetId"};  // looked up

  // The action without its widget id.
  [[nodiscard]] ActionDefinition definition() const;
};

// The body a device posts to run an action.
struct ActionInvocation {
  JSONValue args;  // required; null is a value here, not absence

  static constexpr auto fields = std::tuple{field("args", &ActionInvocation::args)};
};

}  // namespace dovel
