#pragma once

#include <QColor>

#include <cstdint>

#include "DovelKit/Theme/DovelPalette.hpp"

namespace dovel {

// A palette token as drawn: its dark triple in a dark look, else its light one.
QColor themeColor(const DovelColorToken& token, bool dark);

// The device tint of `index`, wrapped into the six tints; a negative index
// counts back from the last (−1 is Violet).
const DovelColorToken& birdToken(std::int64_t index);
QColor themeBirdColor(std::int64_t index, bool dark);

}  // namespace dovel
