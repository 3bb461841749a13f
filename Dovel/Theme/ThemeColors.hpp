#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

#include "DovelKit/Theme/DovelPalette.hpp"

namespace dovel {

// A palette token as drawn: its dark triple in a dark look, else its light one.
QColor themeColor(const DovelColorToken& token, bool dark);

// The shade of a token that a filled control carries white text on: the
// darker of its two triples, in either look, so the label stays readable.
QColor themeFill(const DovelColorToken& token);

// The raised surface of menus, dialogs and standard buttons: bg lifted a
// little towards white (light) or towards ink (dark).
QColor themeSurface(bool dark);

// Text in the accent colour on bg, a surface or a code chip's faint accent
// wash: the accent moved a little away from the background (lighter in the
// dark look, deeper in the light one), so that it stays readable.
QColor themeAccentText(bool dark);

// Separators and control outlines: ink, faint.
QColor themeLine(bool dark);

// The dimming over the window while a sheet or dialog is up: black, deeper
// in the dark look, whose wood is dark already, so that the rows under it
// read as inactive there too.
QColor themeScrim(bool dark);

// The palette the stock controls draw with, from the named colours: text in
// ink on bg and surfaces, selections and prominent buttons in the accent
// fill under white.
QPalette themePalette(bool dark);

// The device tint of `index`, wrapped into the six tints; a negative index
// counts back from the last (−1 is Violet).
const DovelColorToken& birdToken(std::int64_t index);
QColor themeBirdColor(std::int64_t index, bool dark);

}  // namespace dovel
