#pragma once

// The one colour vocabulary: ten tokens with light and dark variants, the six
// device tints, and the theme script that widgets read as CSS variables.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovel {

struct DovelColor {
  std::int64_t r = 0;
  std::int64_t g = 0;
  std::int64_t b = 0;
  friend constexpr bool operator==(const DovelColor&, const DovelColor&) = default;
};

// A colour for a light and for a dark appearance.
struct DovelColorToken {
  DovelColor light;
  DovelColor dark;
  friend constexpr bool operator==(const DovelColorToken&, const DovelColorToken&) = default;
};

namespace DovelPalette {

inline constexpr DovelColorToken accent{{194, 20, 58}, {224, 67, 92}};
inline constexpr DovelColorToken bg{{240, 238, 230}, {36, 29, 21}};
inline constexpr DovelColorToken ink{{26, 25, 21}, {236, 228, 214}};
inline constexpr DovelColorToken muted{{107, 104, 98}, {167, 156, 140}};
inline constexpr DovelColorToken grain{{205, 193, 170}, {58, 45, 31}};
inline constexpr DovelColorToken green{{46, 160, 67}, {50, 120, 58}};
inline constexpr DovelColorToken yellow{{218, 170, 58}, {237, 201, 100}};
inline constexpr DovelColorToken sunset{{226, 106, 55}, {241, 138, 84}};
inline constexpr DovelColorToken navy{{30, 58, 122}, {72, 108, 186}};
inline constexpr DovelColorToken violet{{106, 45, 148}, {156, 92, 214}};

// The device tints, by index; a device's bird colour. The hub accepts 0 to 5.
inline constexpr std::array<DovelColorToken, 6> birds{green, yellow, sunset, navy, accent, violet};
inline constexpr std::array<std::string_view, 6> birdNames{"Green", "Yellow", "Sunset", "Navy", "Crimson", "Violet"};
// How a tint menu lists them: Crimson, Sunset, Yellow, Green, Navy, Violet.
inline constexpr std::array<std::int64_t, 6> birdMenuOrder{4, 2, 1, 0, 3, 5};
inline constexpr std::int64_t defaultBirdIndex = 4;

}  // namespace DovelPalette

namespace DovelTheme {

struct NamedHex {
  std::string name;  // a CSS custom property, "--dovel-accent"
  std::string hex;   // "#E0435C"
  friend bool operator==(const NamedHex&, const NamedHex&) = default;
};

// One line of JavaScript that sets the theme's custom properties on the root
// element (light or dark colours), "--dovel-bird" when a tint is given (any
// index wraps into 0 to 5), the CSS color-scheme and data-dovel-scheme.
std::string applyJS(bool dark, std::optional<std::int64_t> birdIndex);

// Each theme property with its dark colour, in script order, for the
// authoring guide; "--dovel-bird" is not among them.
std::vector<NamedHex> darkTokens();

}  // namespace DovelTheme
}  // namespace dovel
