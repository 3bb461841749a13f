#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace dovel {

struct RunSettings {
  std::chrono::milliseconds watchInterval{400};
};

// The options that may take their value from the next argument.
const std::set<std::string>& optionValueKeys();

// One run of `dovel`: `arguments` without the program path. Returns the exit
// status; `watch` returns only when it fails to start.
int runDovel(const std::vector<std::string>& arguments, const RunSettings& settings = {});

}  // namespace dovel
