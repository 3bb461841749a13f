// The periodic loops: each runs a pass, waits its period after the pass, repeats.
#include "Dovel/Core/HubController.hpp"

namespace dovel {

void HubController::startLoops() {
  for (std::size_t index = 0; index < lifecycle_.loops.size(); ++index) {
    if (loopsStarted_[index]) continue;
    loopsStarted_[index] = true;
    repeatLoop(lifecycle_.loops[index].period, lifecycle_.loops[index].pass);
  }
}

void HubController::repeatLoop(std::chrono::milliseconds period, std::function<void(Done)> pass) {
  // The period is the pause between the end of one pass and the next.
  pass([this, period, pass] { runtime_.after(period, guarded([this, period, pass] { repeatLoop(period, pass); })); });
}

}  // namespace dovel
