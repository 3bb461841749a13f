#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace dovel {

// The relayed requests each paired device has open at once, each held to a
// share of the uplink's stream places, so that no device can hold a place
// another device's request needs. Thread-safe; outlives every place.
class RelayDeviceShare {
 public:
  // A device's place, held until it is destroyed. Move-only.
  class Place {
   public:
    Place(Place&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), device_(std::move(other.device_)) {}
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

   private:
    friend class RelayDeviceShare;
    Place(RelayDeviceShare* owner, std::string device) : owner_(owner), device_(std::move(device)) {}
    RelayDeviceShare* owner_;
    std::string device_;
  };

  explicit RelayDeviceShare(std::size_t perDevice) : perDevice_(perDevice) {}

  // A place for `device`, or nothing while it holds its share.
  std::optional<Place> take(const std::string& device);

 private:
  void release(const std::string& device);

  const std::size_t perDevice_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> held_;  // protected by mutex_; no zeros
};

}  // namespace dovel
