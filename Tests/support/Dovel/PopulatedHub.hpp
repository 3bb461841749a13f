#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dovel/Entry/AppServices.hpp"
#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ManualRuntime.hpp"
#include "support/Dovel/TestDevice.hpp"

namespace dovel::test {

// A small PNG: a rounded green square, as a widget's own icon.
inline QByteArray samplePNG() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 4; y < 28; ++y) {
    for (int x = 4; x < 28; ++x) image.setPixelColor(x, y, QColor(46, 160, 67));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

inline std::string base64Of(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// A main window worth looking at, over the controller's running hub: three
// devices (kitchen and desk connected through the project's device client,
// hall not), and widgets with every kind of icon: Clock shown on kitchen and
// hall, Weather on desk.
// The devices stay connected while the returned list lives. Throws
// std::runtime_error, saying why, when the hub does not listen or a device
// cannot reach it to pair (the loopback interface down, say).
inline std::vector<std::unique_ptr<TestDevice>> populateHub(AppServices& hub, ManualRuntime& runtime) {
  const auto ports = hub.core.listeningPorts();
  if (!ports) throw std::runtime_error("the hub does not listen: start it first");
  const auto address = "https://127.0.0.1:" + std::to_string(ports->devicePort);
  std::vector<std::unique_ptr<TestDevice>> devices;
  const std::vector<std::pair<std::string, std::string>> names{
      {"kitchen", "Kitchen iPad"}, {"desk", "Desk iPhone"}, {"hall", "Hall display"}};
  for (const auto& [id, name] : names) {
    auto device = std::make_unique<TestDevice>(address, hub.core.parts().credential->fingerprint,
                                               hub.core.parts().pairing->currentPairingToken(runtime.now()), id);
    if (!device->paired()) {
      throw std::runtime_error("the device " + id + " could not pair with the hub at " + address +
                               ": is the loopback interface up?");
    }
    (void)hub.core.parts().pairing->rename(id, name);
    if (id != "hall") device->connect();
    devices.push_back(std::move(device));
  }
  (void)hub.core.parts().pairing->setBirdIndex("desk", 3);
  auto& store = *hub.core.parts().store;
  const auto clock = *store.publish("Clock", "<p>clock</p>", {.icon = WidgetIcon{WidgetIcon::Kind::sfSymbol, "clock"}});
  const auto weather =
      *store.publish("Weather", "<p>sun</p>", {.icon = WidgetIcon{WidgetIcon::Kind::emoji, "🌤️"}});
  store.publish("Garden", "<p>garden</p>", {.icon = WidgetIcon{WidgetIcon::Kind::png, base64Of(samplePNG())}});
  store.publish("Broken icon", "<p>?</p>", {.icon = WidgetIcon{WidgetIcon::Kind::png, base64Of("GIF89a not a png")}});
  store.publish("Notes", "<p>notes</p>");
  // The hub counts a channel once its handshake is through: refresh until both are in.
  for (int pass = 0; pass < 50 && hub.devices.connectedDeviceIds().value().size() < 2; ++pass) {
    bool refreshed = false;
    hub.core.refresh([&] { refreshed = true; });
    runtime.waitUntil([&] { return refreshed; });
  }
  // Shown at once; the devices' own reports would confirm it later.
  hub.devices.openWidget(clock, "kitchen");
  hub.devices.openWidget(clock, "hall");
  hub.devices.openWidget(weather, "desk");
  return devices;
}

}  // namespace dovel::test
