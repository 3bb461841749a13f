/*
 * Checks single texts, and an action's id and capability, against the kept-text rule, and words a
 * fault for a person.
 */
#include "DovelKit/Models/KeptTexts.hpp"

#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {

std::optional<TextFault> keptTextFault(std::string_view text) {
  // The NUL test runs first, so a text with both faults reports holdsNUL.
  if (text.find('\0') != std::string_view::npos) return TextFault::holdsNUL;
  if (!isValidUTF8(text)) return TextFault::notUTF8;
  return std::nullopt;
}

std::optional<UnkeptText> unkeptText(std::string_view actionId, const WidgetCapability& capability) {
  if (auto fault = keptTextFault(actionId)) return UnkeptText{"actionId", *fault};
  // Reached only when actionId passes; capability members are reported under the "capability"
  // prefix.
  return kept_texts::within(capability, "capability");
}

std::string unkeptTextReason(const UnkeptText& text) {
  switch (text.fault) {
    case TextFault::holdsNUL:
      return text.member +
             " holds a NUL character (\\u0000), which no name, note, path or command can hold — remove it";
    case TextFault::notUTF8:
      // notUTF8 leaves the switch for the return below it.
      break;
  }
  return text.member +
         " is not UTF-8 text, as every name, id, note, path and command the hub keeps must be — encode it as UTF-8 "
         "(é is %C3%A9 in a path, not %E9)";
}

}  // namespace dovel
