/*
 * Builds the theme script as one JavaScript string: it binds the root element's style, sets each
 * palette property to its light or dark colour, optionally sets the bird tint, and then sets the
 * colour scheme. darkTokens lists the same properties with their dark colours. Both go through
 * hex, and the script goes through appendSetProperty, so the two share one colour format.
 */
#include "DovelKit/Theme/DovelPalette.hpp"

#include <cstdio>

namespace dovel::DovelTheme {
namespace {

struct Property {
  std::string_view name;
  DovelColorToken colors;
};

// The theme's own copy of the numbers, in the order the script sets them.
constexpr std::array<Property, 11> palette{{
    {"--dovel-accent", {{194, 20, 58}, {224, 67, 92}}},
    {"--dovel-bg", {{240, 238, 230}, {36, 29, 21}}},
    {"--dovel-ink", {{26, 25, 21}, {236, 228, 214}}},
    {"--dovel-muted", {{107, 104, 98}, {167, 156, 140}}},
    {"--dovel-grain", {{205, 193, 170}, {58, 45, 31}}},
    {"--dovel-green", {{46, 160, 67}, {50, 120, 58}}},
    {"--dovel-yellow", {{218, 170, 58}, {237, 201, 100}}},
    {"--dovel-sunset", {{226, 106, 55}, {241, 138, 84}}},
    {"--dovel-navy", {{30, 58, 122}, {72, 108, 186}}},
    {"--dovel-crimson", {{194, 20, 58}, {224, 67, 92}}},
    {"--dovel-violet", {{106, 45, 148}, {156, 92, 214}}},
}};

std::string hex(const DovelColor& color) {
  char buffer[8];
  // Each channel is masked to its low byte, so 256 writes 00 and -1 writes FF; "#RRGGBB" plus the
  // terminator fills the 8-byte buffer exactly.
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", static_cast<unsigned>(color.r & 0xFF),
                static_cast<unsigned>(color.g & 0xFF), static_cast<unsigned>(color.b & 0xFF));
  return buffer;
}

void appendSetProperty(std::string& script, std::string_view name, const DovelColor& color) {
  script += "s.setProperty('";
  script += name;
  script += "','";
  script += hex(color);
  script += "');";
}

}  // namespace

std::string applyJS(bool dark, std::optional<std::int64_t> birdIndex) {
  std::string script = "var r=document.documentElement;var s=r.style;";
  for (const auto& property : palette) {
    appendSetProperty(script, property.name, dark ? property.colors.dark : property.colors.light);
  }
  if (birdIndex) {
    const auto count = static_cast<std::int64_t>(DovelPalette::birds.size());
    // The double modulo wraps any index, negative ones too, into 0 to 5: -1 gives (-1 % 6 + 6) % 6
    // = 5, Violet, and 7 gives 1, Yellow.
    const auto& bird = DovelPalette::birds[static_cast<std::size_t>((*birdIndex % count + count) % count)];
    appendSetProperty(script, "--dovel-bird", dark ? bird.dark : bird.light);
  }
  // The same scheme word goes both to the CSS color-scheme property and to the root element's
  // dovelScheme dataset entry.
  const std::string_view scheme = dark ? "dark" : "light";
  script += "s.setProperty('color-scheme','";
  script += scheme;
  script += "');r.dataset.dovelScheme='";
  script += scheme;
  script += "';";
  return script;
}

std::vector<NamedHex> darkTokens() {
  std::vector<NamedHex> tokens;
  tokens.reserve(palette.size());
  for (const auto& property : palette) {
    tokens.push_back({std::string(property.name), hex(property.colors.dark)});
  }
  return tokens;
}

}  // namespace dovel::DovelTheme
