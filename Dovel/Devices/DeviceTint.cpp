/*
 * Derives a device's colour index and wraps it into the palette's tints for display.
 */
#include "Dovel/Devices/DeviceTint.hpp"

#include "DovelKit/Theme/DovelPalette.hpp"

namespace dovel {

std::int64_t deviceColorIndex(const PairingRecord& device, std::size_t position) {
  return device.birdIndex.value_or(static_cast<std::int64_t>(position));
}

std::int64_t deviceTintIndex(const PairingRecord& device, std::size_t position) {
  constexpr auto count = static_cast<std::int64_t>(DovelPalette::birds.size());
  // Adding count keeps negatives in range: -1 % 6 is -1, and (-1 + 6) % 6 gives 5.
  return ((deviceColorIndex(device, position) % count) + count) % count;
}

}  // namespace dovel
