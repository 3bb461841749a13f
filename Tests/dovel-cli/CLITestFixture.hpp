#pragma once

#include <fstream>

#include <gtest/gtest.h>

#include "FakeHub.hpp"
#include "support/CLIProcess.hpp"

namespace dovel::test {

// One temporary home and one fake hub per test; the environment points the
// tool at the hub with the right token unless a test changes it.
class CLITest : public testing::Test {
 protected:
  CLIResult run(const std::vector<std::string>& arguments, const std::optional<std::string>& input = std::nullopt) {
    return runCLI(arguments, env, home.work(), input);
  }

  std::filesystem::path writeFile(const std::string& name, const std::string& contents) {
    auto path = home.work() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  TempHome home;
  FakeHub hub;
  std::map<std::string, std::string> env = [this] {
    auto values = home.environment();
    values["DOVEL_URL"] = hub.baseURL();
    values["DOVEL_TOKEN"] = hub.token();
    return values;
  }();
};

}  // namespace dovel::test
