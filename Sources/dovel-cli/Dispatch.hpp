#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace dovel {

struct RunSettings {
  std::chrono::milliseconds watchInterval{400};
};

// One run of `dovel`: `arguments` without the program path. Returns the exit
// status; `watch` returns only when it fails to start.
int runDovel(const std::vector<std::string>& arguments, const RunSettings& settings = {});

}  // namespace dovel
