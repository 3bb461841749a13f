#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QImage>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/Observable.hpp"

namespace dovel {

// The pairing code a device scans and the host it names: the computer's
// first LAN address, whether that address can pair at all, and the QR image
// of the pairing link. Used on the controller's thread.
class PairingHost {
 public:
  using Done = HubController::Done;

  // `core` is not owned and must outlive this.
  explicit PairingHost(HubController& core);
  PairingHost(const PairingHost&) = delete;
  PairingHost& operator=(const PairingHost&) = delete;

  [[nodiscard]] const Observable<bool>& pairingHostAvailable() const { return pairingHostAvailable_; }
  [[nodiscard]] const Observable<bool>& pairingHostTethered() const { return pairingHostTethered_; }
  // The pairing code; a null image before the first one and while the
  // computer has no LAN address. Announced each time it is made again.
  [[nodiscard]] const Observable<QImage>& qrImage() const { return qrImage_; }

  // Reads the addresses and keeps the core's addresses, pairingHostAvailable,
  // pairingHostTethered and qrImage current. The code is made again only
  // when its host, port, pairing token or certificate fingerprint changed;
  // without an address it is cleared. Nothing before the first start.
  void refreshPairingHost(Done done = {});
  // This computer's kind as the pairing code names it; read once.
  const std::string& computerKind();

 private:
  HubController& core_;  // not owned; outlives this
  Observable<bool> pairingHostAvailable_{false};
  Observable<bool> pairingHostTethered_{false};
  Observable<QImage> qrImage_;
  std::optional<std::string> lastQRPayloadKey_;  // host|port|token|fingerprint of qrImage_
  std::optional<std::string> computerKind_;
};

}  // namespace dovel
