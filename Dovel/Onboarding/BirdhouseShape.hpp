#pragma once

#include <QPainterPath>

namespace dovel {

// The birdhouse artwork on a 288 × 288 grid: a house with a pitched roof
// and a perch. Its opening sits where the pairing card goes, centred
// across and 25 units below the centre, so the card fills it.
inline constexpr double birdhouseGrid = 288;

// The empty house: roof and walls as a thick outline, a round opening and
// a perch, for one colour.
QPainterPath birdhouseOutline();

// The filled house (no opening), drawn over the outline while a code or
// the check mark shows on it.
QPainterPath birdhouseSolid();

}  // namespace dovel
