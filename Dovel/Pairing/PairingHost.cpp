// The pairing host: the addresses, the tethered flag and the QR code.
#include "Dovel/Pairing/ComputerKind.hpp"
#include "Dovel/Core/HubController.hpp"
#include "Dovel/Pairing/QRImage.hpp"
#include "DovelKit/Models/PairingPayload.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

namespace {

// Each module of the code becomes 10 by 10 pixels.
constexpr int qrScale = 10;

// What one pass reads off the controller's thread.
struct HostSnapshot {
  std::vector<std::string> addresses;
  // For the first address, when there is one.
  bool tethered = false;
  std::optional<std::string> macAddress;
  std::string pairingToken;
};

}  // namespace

const std::string& HubController::computerKind() {
  if (!computerKind_) computerKind_ = dovel::computerKind(config_.sysRoot);
  return *computerKind_;
}

void HubController::refreshPairingHost(Done done) {
  auto finish = [done] {
    if (done) done();
  };
  if (!pairing_ || !credential_) {
    finish();
    return;
  }
  inBackground([pairing = pairing_, lanAddresses = config_.lanAddresses, isTethered = config_.isTethered,
                macAddress = config_.macAddress, now = runtime_.now()] {
    HostSnapshot snapshot{.addresses = lanAddresses()};
    if (snapshot.addresses.empty()) return snapshot;
    const auto& host = snapshot.addresses.front();
    snapshot.tethered = isTethered(host);
    snapshot.macAddress = macAddress(host);
    snapshot.pairingToken = pairing->currentPairingToken(now);
    return snapshot;
  }, [this, finish](HostSnapshot snapshot) {
    assign(addresses_, std::move(snapshot.addresses), ControllerField::addresses);
    if (addresses_.empty()) {
      assign(pairingHostAvailable_, false, ControllerField::pairingHostAvailable);
      assign(pairingHostTethered_, false, ControllerField::pairingHostTethered);
      if (!qrImage_.isNull()) {
        qrImage_ = QImage();
        announce(ControllerField::qrImage);
      }
      lastQRPayloadKey_.reset();
      finish();
      return;
    }
    const std::string host = addresses_.front();
    assign(pairingHostAvailable_, true, ControllerField::pairingHostAvailable);
    assign(pairingHostTethered_, snapshot.tethered, ControllerField::pairingHostTethered);

    // The port devices reach: the bound one once the hub listens.
    const int port = listeningPorts_ ? listeningPorts_->devicePort : config_.port;
    const std::string key =
        host + "|" + std::to_string(port) + "|" + snapshot.pairingToken + "|" + credential_->fingerprint;
    if (key == lastQRPayloadKey_) {
      finish();
      return;
    }
    lastQRPayloadKey_ = key;
    const PairingPayload payload{.host = host,
                                 .port = port,
                                 .pairingToken = snapshot.pairingToken,
                                 .certFingerprint = credential_->fingerprint,
                                 .macName = macName_,
                                 .macAddress = snapshot.macAddress,
                                 .macKind = computerKind()};
    qrImage_ = makeQRImage(payload.qrURLString(), qrScale);
    announce(ControllerField::qrImage);
    finish();
  });
}

}  // namespace dovel
