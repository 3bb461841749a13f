#include "DovelKit/Models/NULFreeTexts.hpp"

#include <tuple>

namespace dovel {

std::optional<std::string> memberHoldingNUL(std::string_view actionId, const WidgetCapability& capability) {
  if (holdsNUL(actionId)) return "actionId";
  return std::visit(
      [](const auto& kind) -> std::optional<std::string> {
        std::optional<std::string> found;
        auto check = [&](const auto& field) {
          if (!found && holdsNUL(kind.*field.member)) found = "capability." + std::string(field.name);
        };
        std::apply([&](const auto&... field) { (check(field), ...); }, std::decay_t<decltype(kind)>::fields);
        return found;
      },
      capability.kind);
}

}  // namespace dovel
