/*
 * Counts each device's open places under one lock: take refuses once a device holds its share, and
 * each Place's destructor gives its count back.
 */
#include "DovelServer/Relay/RelayDeviceShare.hpp"

namespace dovel {

RelayDeviceShare::Place::~Place() {
  // A moved-from place has a null owner and gives nothing back.
  if (owner_) owner_->release(device_);
}

std::optional<RelayDeviceShare::Place> RelayDeviceShare::take(const std::string& device) {
  std::lock_guard lock(mutex_);
  auto& held = held_[device];
  if (held >= perDevice_) return std::nullopt;
  ++held;
  return Place(this, device);
}

void RelayDeviceShare::release(const std::string& device) {
  std::lock_guard lock(mutex_);
  auto found = held_.find(device);
  if (found != held_.end() && --found->second == 0) held_.erase(found);
}

}  // namespace dovel
