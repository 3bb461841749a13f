/*
 * Takes from each device's bucket under one lock, first dropping every bucket that has refilled,
 * so only devices still limited stay mapped.
 */
#include "DovelServer/Relay/RelayDeviceRate.hpp"

namespace dovel {

bool RelayDeviceRate::tryTake(const std::string& device) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  std::erase_if(buckets_, [&](const auto& entry) { return entry.second.isFull(now); });
  auto bucket = buckets_.try_emplace(device, limits_, now).first;
  return bucket->second.tryTake(now);
}

}  // namespace dovel
