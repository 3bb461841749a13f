#pragma once

#include <string>

namespace dovel {

// One pulse of one device, for that device's tile.
struct BirdChirp {
  std::string deviceId;
  bool ring = false;  // the device asked for the ring as well

  bool operator==(const BirdChirp&) const = default;
};

}  // namespace dovel
