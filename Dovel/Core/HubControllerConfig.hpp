#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dovel/Core/ComputerName.hpp"
#include "Dovel/Core/ControllerTimings.hpp"
#include "DovelServer/Hub/HubServerSettings.hpp"
#include "DovelServer/Pairing/NetworkInterfaces.hpp"

namespace dovel {

// What the controller is built over. The defaults are the application's;
// tests give free ports (0), a temporary folder and short-cut sources.
struct HubControllerConfig {
  int port = 8443;       // the device listener; also advertised and put in the pairing code
  int adminPort = 8444;  // the loopback administration listener
  // The support folder: the widget store, pairings and record databases
  // live here. It must exist.
  std::filesystem::path supportFolder;
  ControllerTimings timings;
  // The machine's LAN IPv4 addresses, best first.
  std::function<std::vector<std::string>()> lanAddresses = [] { return NetworkInterfaces::ipv4Addresses(); };
  // Whether an address is unsuitable for pairing (192.0.0.x, a single-host
  // netmask), and the hardware address of its interface.
  std::function<bool(std::string_view address)> isTethered = [](std::string_view address) {
    return NetworkInterfaces::isTethered(address);
  };
  std::function<std::optional<std::string>(std::string_view address)> macAddress = [](std::string_view address) {
    return NetworkInterfaces::macAddress(address);
  };
  std::function<std::string()> computerName = [] { return dovel::computerName(); };
  // Where sysfs is mounted: the power supplies and firmware tables there
  // tell the computer's kind.
  std::filesystem::path sysRoot = "/sys";
  // The text of one of the application's HTML documents, by name without
  // ".html"; nothing when it is missing. Called on the background thread,
  // and on the controller's for the built-ins' template hashes.
  std::function<std::optional<std::string>(std::string_view name)> htmlResource = [](std::string_view) {
    return std::optional<std::string>();
  };
  // Ends the process with `message` when the hub cannot be given a TLS
  // identity; replaced by tests.
  std::function<void(const std::string& message)> fatal;
  // The hub server's kernel options (threads, time-outs). Signals are left
  // to the program: the hub never stops itself on SIGTERM.
  HubServerOptions serverOptions = {.server = {.stopOnSignals = false}};
};

}  // namespace dovel
