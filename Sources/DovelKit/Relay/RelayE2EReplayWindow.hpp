#pragma once

#include <array>
#include <cstdint>

namespace dovel::RelayE2E {

// The request ids a session has accepted: the highest so far and a bitmap
// of the 1024 below it. A plain value; its owner locks it.
class ReplayWindow {
 public:
  static constexpr std::uint64_t size = 1024;

  // True when `reqId` is new and inside the window; changes nothing.
  [[nodiscard]] bool wouldAccept(std::uint64_t reqId) const;
  // True and records `reqId` when it is new and inside the window; false,
  // changing nothing, otherwise. Never accepts 0.
  bool accept(std::uint64_t reqId);

 private:
  void shiftUp(std::uint64_t count);
  void setBit(std::uint64_t position);
  [[nodiscard]] bool testBit(std::uint64_t position) const;

  std::uint64_t highWater_ = 0;  // 0: nothing accepted yet
  // Bit k (word k / 64, bit k % 64) is set when highWater_ − k was accepted.
  std::array<std::uint64_t, size / 64> words_{};
};

}  // namespace dovel::RelayE2E
