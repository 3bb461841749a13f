/*
 * Tracks accepted request ids in a sliding bitmap: bit k records that highWater_ - k was accepted.
 */
#include "DovelKit/Relay/RelayE2EReplayWindow.hpp"

namespace dovel::RelayE2E {

bool ReplayWindow::wouldAccept(std::uint64_t reqId) const {
  // Id 0 is never accepted, and ids size or more below highWater_ are refused as too old.
  if (reqId == 0) return false;
  if (reqId > highWater_) return true;
  std::uint64_t k = highWater_ - reqId;
  return k < size && !testBit(k);
}

bool ReplayWindow::accept(std::uint64_t reqId) {
  if (!wouldAccept(reqId)) return false;
  if (reqId > highWater_) {
    std::uint64_t distance = reqId - highWater_;
    // Example: with highWater_ 10, id 13 shifts the bits by 3, so id 10's bit moves from 0 to 3 =
    // 13 - 10.
    shiftUp(distance < size ? distance : size);
    highWater_ = reqId;
    setBit(0);
  } else {
    setBit(highWater_ - reqId);
  }
  return true;
}

void ReplayWindow::shiftUp(std::uint64_t count) {
  if (count >= size) {
    words_.fill(0);
    return;
  }
  std::size_t wordShift = static_cast<std::size_t>(count / 64);
  unsigned bitShift = static_cast<unsigned>(count % 64);
  // Runs from the top word down, so each source word is read before it is overwritten; a bitShift
  // of 0 skips the carry, which would otherwise shift by 64.
  for (std::size_t i = words_.size(); i-- > 0;) {
    if (i < wordShift) {
      words_[i] = 0;
      continue;
    }
    std::uint64_t word = words_[i - wordShift] << bitShift;
    if (bitShift > 0 && i >= wordShift + 1) word |= words_[i - wordShift - 1] >> (64 - bitShift);
    words_[i] = word;
  }
}

void ReplayWindow::setBit(std::uint64_t position) {
  words_[static_cast<std::size_t>(position / 64)] |= std::uint64_t{1} << (position % 64);
}

bool ReplayWindow::testBit(std::uint64_t position) const {
  return (words_[static_cast<std::size_t>(position / 64)] >> (position % 64)) & 1;
}

}  // namespace dovel::RelayE2E
