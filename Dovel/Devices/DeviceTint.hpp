#pragma once

#include <cstddef>
#include <cstdint>

#include "DovelKit/Models/Pairing.hpp"

namespace dovel {

// The tint rule of the device strip and the widget rows: a device's colour
// index is its chosen tint, else its position (from 0) in pairing order.
// Left unwrapped, so that the tint menu of a device at position 7 without a
// tint shows no entry as chosen.
std::int64_t deviceColorIndex(const PairingRecord& device, std::size_t position);

// The tint the device shows: its colour index wrapped into the six tints,
// 0 to 5 (7 gives 1, -1 gives 5).
std::int64_t deviceTintIndex(const PairingRecord& device, std::size_t position);

}  // namespace dovel
