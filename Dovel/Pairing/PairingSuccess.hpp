#pragma once

#include <optional>

namespace dovel {

// Whether a new device paired while a pairing view was on screen: the
// count of paired devices when the view appeared is the baseline, and only
// a count above it counts. Once reached, success is never left. The count
// must be read afresh once the view is on screen: the list the views follow
// may still be loading then, and the devices it loads were paired before.
class PairingSuccess {
 public:
  // The view is on screen and `count` devices were paired when read afresh;
  // only the first call sets the baseline. Until then no count succeeds.
  void appeared(int count) {
    if (!baseline_) baseline_ = count;
  }

  // The paired count changed to `count`. True when this change is the one
  // that brings success: a baseline exists, `count` is above it, success
  // was not reached before, and `eligible` (the view's own condition).
  bool countChanged(int count, bool eligible = true) {
    if (!eligible || succeeded_ || !baseline_ || count <= *baseline_) return false;
    succeeded_ = true;
    return true;
  }

  [[nodiscard]] bool succeeded() const { return succeeded_; }
  [[nodiscard]] const std::optional<int>& baseline() const { return baseline_; }

 private:
  std::optional<int> baseline_;
  bool succeeded_ = false;
};

}  // namespace dovel
