/*
 * Reads typed values from an Invocation's parsed options: an integer, the --icon option and the
 * name a published widget takes. A missing option comes back empty rather than as an error. Only a
 * bad value or an unusable derived name becomes a CLIError.
 */
#include "dovel-cli/Invocation.hpp"

#include "DovelKit/Text/DecimalText.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "dovel-cli/InputReaders.hpp"
#include "dovel-cli/OptionValues.hpp"
#include "dovel-cli/ShellWord.hpp"

namespace dovel {

std::optional<std::int64_t> Invocation::integer(const std::string& key) const {
  auto text = option(key);
  if (!text) return std::nullopt;
  return decimalInteger(*text);
}

Expected<std::optional<WidgetIcon>, CLIError> iconOption(const Invocation& invocation) {
  auto spec = invocation.option("icon");
  // A missing --icon is a success holding no icon, so callers can tell it apart from a bad spec.
  if (!spec) return std::optional<WidgetIcon>();
  auto icon = parseIcon(*spec);
  if (!icon) return icon.error();
  return std::optional<WidgetIcon>(std::move(*icon));
}

Expected<std::string, CLIError> publishedName(const Invocation& invocation, const std::string& path) {
  if (auto name = invocation.option("name")) return *name;  // checked with the other options
  auto name = defaultName(path);
  if (auto refused = notUTF8Refusal("the file's name, the widget's name without --name,", name)) {
    return CLIError{*refused};
  }
  if (readsAsEmpty(name)) return CLIError{shellWord(path) + " gives the widget no name — add --name NAME"};
  return name;
}

}  // namespace dovel
