#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dovel/Controller/ComputerName.hpp"
#include "Dovel/Controller/ControllerTimings.hpp"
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
  std::function<std::string()> computerName = [] { return dovel::computerName(); };
  // The text of one of the application's HTML documents, by name without
  // ".html"; nothing when it is missing. Called on the background thread.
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
