#pragma once

#include <future>
#include <optional>
#include <thread>

#include "DovelServer/Hub/DovelHubServer.hpp"

namespace dovel::test {

// Runs `server` on a thread of its own until it stops, with its outcome in
// `result`; returns once it listens (`ports` set) or has failed to start.
inline std::thread startOnThread(DovelHubServer& server, std::optional<ServerError>& result, HubPorts& ports) {
  std::promise<std::optional<HubPorts>> ready;
  auto future = ready.get_future();
  std::thread thread([&server, &result, &ready] {
    bool told = false;
    result = server.run([&](const HubPorts& bound) {
      told = true;
      ready.set_value(bound);
    });
    if (!told) ready.set_value(std::nullopt);
  });
  if (auto bound = future.get()) ports = *bound;
  return thread;
}

inline void stopThread(DovelHubServer& server, std::thread& thread) {
  if (!thread.joinable()) return;
  server.stop();
  thread.join();
}

}  // namespace dovel::test
