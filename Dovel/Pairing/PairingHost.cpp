// The pairing host: the addresses, the tethered flag and the QR code.
#include "Dovel/Pairing/PairingHost.hpp"

#include "Dovel/Pairing/ComputerKind.hpp"
#include "Dovel/Pairing/QRImage.hpp"
#include "DovelKit/Models/PairingPayload.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

namespace {

// Each module of the code becomes 10 by 10 pixels.
constexpr int qrScale = 10;

// What one pass reads off the controller's thread.
struct HostSnapshot {
  // The first address is the one that is checked, named in the code and recorded by the core.
  std::vector<std::string> addresses;
  // For the first address, when there is one.
  bool tethered = false;
  std::optional<std::string> macAddress;
  // Stays empty when there is no address, since the pass returns before reading it.
  std::string pairingToken;
};

}  // namespace

PairingHost::PairingHost(HubController& core) : core_(core) {}

const std::string& PairingHost::computerKind() {
  // Cached after the first call, so sysfs is read only once.
  if (!computerKind_) computerKind_ = dovel::computerKind(core_.config().sysRoot);
  return *computerKind_;
}

void PairingHost::refreshPairingHost(Done done) {
  // Wrapping done lets every path call finish() whether or not a callback was given.
  auto finish = [done] {
    if (done) done();
  };
  // Before the first start these parts are absent, so nothing is read or changed.
  if (!core_.parts().pairing || !core_.parts().credential) {
    finish();
    return;
  }
  const auto& config = core_.config();
  // The background pass takes copies of the config's functions, the pairing pointer and the
  // current time, so it never reads core_ off the controller's thread.
  core_.inBackground(
      [pairing = core_.parts().pairing, lanAddresses = config.lanAddresses, isTethered = config.isTethered,
       macAddress = config.macAddress, now = core_.runtime().now()] {
        HostSnapshot snapshot{.addresses = lanAddresses()};
        // With no address, the tethered flag, MAC address and token are left at their defaults.
        if (snapshot.addresses.empty()) return snapshot;
        const auto& host = snapshot.addresses.front();
        snapshot.tethered = isTethered(host);
        snapshot.macAddress = macAddress(host);
        snapshot.pairingToken = pairing->currentPairingToken(now);
        return snapshot;
      },
      [this, finish](HostSnapshot snapshot) {
        core_.updateAddresses(std::move(snapshot.addresses));
        // What follows uses the core's address list as it stands after the update, not the
        // snapshot.
        const auto& addresses = core_.addresses().value();
        if (addresses.empty()) {
          pairingHostAvailable_.assign(false);
          pairingHostTethered_.assign(false);
          // The image is replaced only when it is not already null.
          if (!qrImage_.value().isNull()) qrImage_.set(QImage());
          // Clearing the key makes the code get made again when an address returns, even if
          // nothing in it changed.
          lastQRPayloadKey_.reset();
          finish();
          return;
        }
        const std::string host = addresses.front();
        pairingHostAvailable_.assign(true);
        pairingHostTethered_.assign(snapshot.tethered);

        // The port devices reach: the bound one once the hub listens.
        const auto& listening = core_.listeningPorts();
        // Until the hub listens, the configured port is used.
        const int port = listening ? listening->devicePort : core_.config().port;
        const auto& fingerprint = core_.parts().credential->fingerprint;
        // The four fields are joined with '|', so any change in host, port, token or fingerprint
        // gives a new key.
        const std::string key = host + "|" + std::to_string(port) + "|" + snapshot.pairingToken + "|" + fingerprint;
        // While lastQRPayloadKey_ is empty it never equals a key, so the first pass always makes
        // the code.
        if (key == lastQRPayloadKey_) {
          finish();
          return;
        }
        lastQRPayloadKey_ = key;
        const PairingPayload payload{.host = host,
                                     .port = port,
                                     .pairingToken = snapshot.pairingToken,
                                     .certFingerprint = fingerprint,
                                     .macName = core_.macName().value(),
                                     .macAddress = snapshot.macAddress,
                                     .macKind = computerKind()};
        // Each module becomes qrScale (10) pixels square.
        qrImage_.set(makeQRImage(payload.qrURLString(), qrScale));
        finish();
      });
}

}  // namespace dovel
