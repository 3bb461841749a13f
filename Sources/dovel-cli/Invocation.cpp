#include "dovel-cli/Invocation.hpp"

#include "DovelKit/Text/DecimalText.hpp"
#include "dovel-cli/InputReaders.hpp"

namespace dovel {

std::optional<std::int64_t> Invocation::integer(const std::string& key) const {
  auto text = option(key);
  if (!text) return std::nullopt;
  return decimalInteger(*text);
}

Expected<std::optional<WidgetIcon>, CLIError> iconOption(const Invocation& invocation) {
  auto spec = invocation.option("icon");
  if (!spec) return std::optional<WidgetIcon>();
  auto icon = parseIcon(*spec);
  if (!icon) return icon.error();
  return std::optional<WidgetIcon>(std::move(*icon));
}

}  // namespace dovel
