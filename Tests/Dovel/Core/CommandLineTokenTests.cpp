// The write token kept for the command-line tool in the support folder.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Dovel/Core/CommandLineToken.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {
namespace {

namespace fs = std::filesystem;

// The temporary ifstream's buffer is streamed out whole; a missing file yields an empty string.
std::string contentsOf(const fs::path& file) {
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

// status starts zeroed, so a failed stat gives 0. Masking with 07777 keeps the permission, setuid,
// setgid and sticky bits, so a stray special bit fails the 0600 check.
mode_t permissionsOf(const fs::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return status.st_mode & 07777;
}

// There are four starting states: no file, a different token, the right token readable by all, and
// the right token with a line end. Each must end as exactly "current-token" with mode 0600, so
// storing rewrites the file even when only the mode or a trailing newline differs.
TEST(CommandLineToken, TheFileEndsUpHoldingTheTokenForItsOwnerOnly) {
  struct Case {
    const char* what;
    std::optional<std::string> before;
    mode_t mode;
  };
  for (const auto& [what, before, mode] : {Case{"missing", std::nullopt, 0}, Case{"an older token", "old-token", 0600},
                                           Case{"the token, readable by all", "current-token", 0644},
                                           Case{"the token with a line end", "current-token\n", 0600}}) {
    SCOPED_TRACE(what);
    TemporaryFolder support{"dovel-cli-token"};
    const auto file = support.path() / "write-token";
    if (before) {
      std::ofstream(file) << *before;
      // mode is read only when a file was written; the missing case's 0 is never applied.
      fs::permissions(file, static_cast<fs::perms>(mode));
    }
    storeCommandLineToken(support.path(), "current-token");
    EXPECT_EQ(contentsOf(file), "current-token");
    EXPECT_EQ(permissionsOf(file), 0600u);
  }
}

// A directory holding the token's name must survive, with its contents, and the call must return
// without throwing.
TEST(CommandLineToken, AFolderInTheWayIsLeftAlone) {
  TemporaryFolder support{"dovel-cli-token"};
  fs::create_directories(support.path() / "write-token" / "inside");
  storeCommandLineToken(support.path(), "current-token");
  EXPECT_TRUE(fs::is_directory(support.path() / "write-token" / "inside"));
}

using CommandLineTokenAtStart = ControllerFixture;

// Starting the core writes the pairing service's write token into the fixture's support folder
// under the name write-token.
TEST_F(CommandLineTokenAtStart, StartLeavesTheHubsWriteTokenForTheCommandLineTool) {
  auto& hub = controller();
  hub.core.start();
  EXPECT_EQ(contentsOf(support / "write-token"), hub.core.parts().pairing->writeToken());
}

}  // namespace
}  // namespace dovel::test
