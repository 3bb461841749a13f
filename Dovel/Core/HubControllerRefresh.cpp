// The refresh pass: one read of the hub, applied by each concern's step.
#include "Dovel/Core/HubController.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

void HubController::refresh(Done done) {
  inBackground(
      [pairing = parts_.pairing, server = parts_.server, store = parts_.store, now = runtime_.now()]() mutable {
        RefreshSnapshot snapshot;
        if (pairing) snapshot.pairedDevices = pairing->allRecords(now);
        if (server) {
          snapshot.connectedDeviceIds = server->connectedControlDeviceIds();
          snapshot.openWidgets = server->currentOpenWidgets();
        }
        snapshot.catalogue = store->list();
        return snapshot;
      },
      [this, done](RefreshSnapshot snapshot) {
        runRefreshSteps(std::make_shared<RefreshSnapshot>(std::move(snapshot)), 0, done);
      });
}

// Runs one step and moves to the next only when that step calls its continuation, so steps may
// finish later; the shared pointer keeps the snapshot alive until the last step is done.
void HubController::runRefreshSteps(std::shared_ptr<RefreshSnapshot> snapshot, std::size_t next, Done done) {
  if (next == lifecycle_.refreshSteps.size()) {
    // With no steps at all, done runs at once.
    if (done) done();
    return;
  }
  lifecycle_.refreshSteps[next](*snapshot, [this, snapshot, next, done] { runRefreshSteps(snapshot, next + 1, done); });
}

}  // namespace dovel
