#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DovelKit/Models/JSONValue.hpp"
#include "DovelKit/Models/RecordCoding.hpp"
#include "DovelKit/Models/WidgetCapability.hpp"

namespace dovel {

// An action as the hub stores and runs it. `requiresConfirmation` defaults to
// false for construction only: decoding requires the member.
struct ActionDefinition {
  std::string actionId;
  WidgetCapability capability;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> argKeys;  // absent: any argument names
  bool requiresConfirmation = false;

  static constexpr auto fields = std::tuple{
      field("actionId", &ActionDefinition::actionId),
      field("capability", &ActionDefinition::capability),
      field("description", &ActionDefinition::description),
      field("argKeys", &ActionDefinition::argKeys),
      field("requiresConfirmation", &ActionDefinition::requiresConfirmation),
  };
};

// An action as a publisher declares it; the same fields and JSON form as
// ActionDefinition.
struct ActionSpec {
  std::string actionId;
  WidgetCapability capability;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> argKeys;
  bool requiresConfirmation = false;

  static constexpr auto fields = std::tuple{
      field("actionId", &ActionSpec::actionId),
      field("capability", &ActionSpec::capability),
      field("description", &ActionSpec::description),
      field("argKeys", &ActionSpec::argKeys),
      field("requiresConfirmation", &ActionSpec::requiresConfirmation),
  };

  [[nodiscard]] ActionDefinition definition() const;
};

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
      field("requiresConfirmation", &RegisterActionArgs::requiresConfirmation),
  };

  // The action without its widget id.
  [[nodiscard]] ActionDefinition definition() const;
};

// The body a device posts to run an action.
struct ActionInvocation {
  JSONValue args;  // required; null is a value here, not absence

  static constexpr auto fields = std::tuple{field("args", &ActionInvocation::args)};
};

}  // namespace dovel
