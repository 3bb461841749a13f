/*
 * Turns palette tokens into Qt colours and derives the rest from them: fills, surfaces, accent
 * text, lines, the scrim, the full QPalette and device tints. Nothing is cached; each call
 * recomputes from the tokens, comparing WCAG luminance or mixing channels linearly in sRGB values.
 */
#include "Dovel/Theme/ThemeColors.hpp"

#include <cmath>

namespace dovel {

QColor themeColor(const DovelColorToken& token, bool dark) {
  const DovelColor& color = dark ? token.dark : token.light;
  // The alpha is left opaque; the helpers below set translucency themselves.
  return QColor(static_cast<int>(color.r), static_cast<int>(color.g), static_cast<int>(color.b));
}

namespace {

// WCAG relative luminance: the sRGB channels made linear, weighted.
double luminance(const DovelColor& color) {
  const auto linear = [](std::int64_t channel) {
    const double c = static_cast<double>(channel) / 255.0;
    // This is the piecewise sRGB transfer: 255 becomes 1.0, and 10 (≈ 0.039) stays on the linear
    // segment as ≈ 0.003.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.r) + 0.7152 * linear(color.g) + 0.0722 * linear(color.b);
}

QColor mixed(const QColor& from, const QColor& to, double share) {
  // A share of 0 keeps `from` and 1 gives `to`: 200 towards 255 at 0.6 becomes 200 + 33 = 233.
  const auto channel = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

}  // namespace

QColor themeFill(const DovelColorToken& token) {
  // Takes whichever triple has the lower luminance, so the result is the same in both looks.
  return themeColor(token, luminance(token.dark) < luminance(token.light));
}

QColor themeSurface(bool dark) {
  const QColor bg = themeColor(DovelPalette::bg, dark);
  // Dark: bg moved 10% towards dark ink. Light: bg moved 60% towards white.
  return dark ? mixed(bg, themeColor(DovelPalette::ink, true), 0.1) : mixed(bg, Qt::white, 0.6);
}

QColor themeAccentText(bool dark) {
  const QColor accent = themeColor(DovelPalette::accent, dark);
  // Dark: 30% towards white. Light: 12% towards black.
  return mixed(accent, dark ? Qt::white : Qt::black, dark ? 0.3 : 0.12);
}

QColor themeLine(bool dark) {
  QColor line = themeColor(DovelPalette::ink, dark);
  line.setAlphaF(dark ? 0.16F : 0.14F);
  return line;
}

QColor themeScrim(bool dark) {
  QColor scrim(Qt::black);
  scrim.setAlphaF(dark ? 0.55F : 0.25F);
  return scrim;
}

QPalette themePalette(bool dark) {
  const QColor ink = themeColor(DovelPalette::ink, dark);
  const QColor muted = themeColor(DovelPalette::muted, dark);
  const QColor surface = themeSurface(dark);
  // Button is surface and window is bg; Qt derives the remaining roles from these, and some are
  // overridden below.
  QPalette palette(surface, themeColor(DovelPalette::bg, dark));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
    palette.setColor(role, ink);
  }
  palette.setColor(QPalette::Base, surface);
  palette.setColor(QPalette::AlternateBase, surface);
  palette.setColor(QPalette::ToolTipBase, surface);
  palette.setColor(QPalette::Highlight, themeFill(DovelPalette::accent));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, muted);
  palette.setColor(QPalette::Link, themeAccentText(dark));
  palette.setColor(QPalette::Mid, muted);
  palette.setColor(QPalette::Dark, muted);
  return palette;
}

const DovelColorToken& birdToken(std::int64_t index) {
  const auto count = static_cast<std::int64_t>(DovelPalette::birds.size());
  // The double modulo keeps negative indexes in range: with six tints, −1 gives (−1 + 6) % 6 = 5,
  // and 7 gives 1.
  return DovelPalette::birds[static_cast<std::size_t>((index % count + count) % count)];
}

QColor themeBirdColor(std::int64_t index, bool dark) { return themeColor(birdToken(index), dark); }

}  // namespace dovel
