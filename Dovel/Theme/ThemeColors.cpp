#include "Dovel/Theme/ThemeColors.hpp"

namespace dovel {

QColor themeColor(const DovelColorToken& token, bool dark) {
  const DovelColor& color = dark ? token.dark : token.light;
  return QColor(static_cast<int>(color.r), static_cast<int>(color.g), static_cast<int>(color.b));
}

const DovelColorToken& birdToken(std::int64_t index) {
  const auto count = static_cast<std::int64_t>(DovelPalette::birds.size());
  return DovelPalette::birds[static_cast<std::size_t>((index % count + count) % count)];
}

QColor themeBirdColor(std::int64_t index, bool dark) { return themeColor(birdToken(index), dark); }

}  // namespace dovel
