/*
 * Folds the text as names are read and then checks that the result has a UUID's 8-4-4-4-12 shape
 * in lowercase hex, so that a widget name which would read as an id can be refused.
 */
#include "DovelKit/Models/WidgetIdShape.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "DovelKit/Text/TextEquality.hpp"

namespace dovel {

bool readsAsWidgetId(std::string_view text) {
  // The indexes where the dashes of 8-4-4-4-12 fall.
  static constexpr std::array<std::size_t, 4> dashes{8, 13, 18, 23};
  const std::string read = nameAsRead(text);
  if (read.size() != 36) return false;
  for (std::size_t index = 0; index < read.size(); ++index) {
    const char c = read[index];
    const bool dash = std::find(dashes.begin(), dashes.end(), index) != dashes.end();
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');  // read folds case
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace dovel
