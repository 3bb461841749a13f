/*
 * Tests that computerName takes PRETTY_HOSTNAME from a machine-info file, removing double or
 * single quotes and backslash escapes. It must fall back to gethostname when that value is empty,
 * the key is absent or the file is missing.
 */
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "Dovel/Core/ComputerName.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

TEST(ComputerName, ThePrettyHostNameComesFirstElseTheHostName) {
  TemporaryFolder home{"dovel-name"};
  ScopedEnvironment dataHome{"XDG_DATA_HOME", (home.path() / "data").string()};
  const auto info = home.path() / "machine-info";
  // The zeroed buffer and size minus one keep the host name null-terminated even if it is
  // truncated.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PRETTY_HOSTNAME=\"Anna's Desk\"\n", "Anna's Desk"},
      {"CHASSIS=laptop\nPRETTY_HOSTNAME='Studio \\\"B\\\"'\n", "Studio \"B\""},
      {"PRETTY_HOSTNAME=Plain\n", "Plain"},
      {"PRETTY_HOSTNAME=\"\"\n", host},
      {"CHASSIS=desktop\n", host},
  };
  for (const auto& [file, name] : cases) {
    std::ofstream(info) << file;
    EXPECT_EQ(computerName(info), name) << file;
  }
  EXPECT_EQ(computerName(home.path() / "missing"), host);
}

}  // namespace
}  // namespace dovel::test
