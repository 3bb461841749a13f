// The program's platform services behind the controller: the statistics
// feed over a /proc tree, the agents' registrations and the command link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Platform/PlatformFiles.hpp"
#include "DovelKit/Crypto/DovelKeychain.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/Dovel/LinuxPlatformFixture.hpp"
#include "support/Dovel/Ports.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;
using test::jsonText;
using test::modeOf;
using test::readFile;
using test::writeFile;
using ::testing::HasSubstr;

using LinuxPlatform = LinuxPlatformFixture;

TEST_F(LinuxPlatform, TheStatisticsLoopFeedsTheFirstWidgetOfEachNameFromProc) {
  const auto root = places.systemRoot;
  // Each cpu line counts jiffies as user, nice, system, idle and so on. This first sample has 300
  // busy and 300 idle in total, and the second core has twice the first core's counts.
  writeFile(root / "proc/stat", "cpu  300 0 0 300 0 0 0 0\ncpu0 100 0 0 100 0 0 0 0\ncpu1 200 0 0 200 0 0 0 0\n");
  // 8 GiB with 2 GiB available: 6 GiB used.
  writeFile(root / "proc/meminfo", "MemTotal: 8388608 kB\nMemAvailable: 2097152 kB\n");
  useLinuxPlatform();
  auto& hub = controller();
  const auto cpu = *hub.core.parts().store->publish("CPU", "<p>cpu</p>");
  const auto memory = *hub.core.parts().store->publish("Memory", "<p>memory</p>");
  // A second widget with the name Memory must get no data, since only the first of each name is
  // fed.
  const auto secondMemory = *hub.core.parts().store->publish("Memory", "<p>another</p>");
  const auto system = *hub.core.parts().store->publish("System", "<p>system</p>");
  startOnboarded();
  // Waits for the first sample to reach the System widget before any widget's data is read.
  ASSERT_TRUE(runtime.waitUntil([&] { return hub.core.parts().store->data(system).has_value(); }));

  EXPECT_EQ(jsonText(hub.core.parts().store->data(cpu)->data),
            R"({"available":true,"cores":[0,0],"history":[0],"percent":0})");
  EXPECT_EQ(jsonText(hub.core.parts().store->data(memory)->data),
            R"({"available":true,"history":[75],"percent":75,"totalGB":8,"usedGB":6})");
  EXPECT_FALSE(hub.core.parts().store->data(secondMemory));
  EXPECT_EQ(jsonText(hub.core.parts().store->data(system)->data),
            R"({"available":true,"cpu":0,"gpu":null,"mem":75,"temp":null,"thermal":null})");

  // A second later the first core worked half the time, the second not at all.
  writeFile(root / "proc/stat", "cpu  350 0 0 450 0 0 0 0\ncpu0 150 0 0 150 0 0 0 0\ncpu1 200 0 0 300 0 0 0 0\n");
  // Advancing one second runs the next sample.
  runtime.advance(milliseconds(1000));
  // The total spent 50 of 200 jiffies busy, which is 25. cpu0 was busy 50 of 100, which is 50, and
  // cpu1 only idled. The history now holds both readings.
  EXPECT_EQ(jsonText(hub.core.parts().store->data(cpu)->data),
            R"({"available":true,"cores":[50,0],"history":[0,25],"percent":25})");
}

TEST_F(LinuxPlatform, RegisteringWithTheAgentsKeepsTheirFilesAndTheEntryReachesTheHub) {
  const auto claude = userHome() / ".claude.json";
  const auto codex = userHome() / ".codex" / "config.toml";
  writeFile(claude, R"({"theme":"dark","mcpServers":{"other":{"command":"/bin/other"}}})");
  // The codex file carries a comment, a setting and another server's table, and all of them must
  // survive registration.
  writeFile(codex, "# my settings\nmodel = \"fast\"\n\n[mcp_servers.other]\ncommand = \"/bin/other\"\n");
  // The file starts at mode 0640, so the check below shows that registration narrowed it.
  std::filesystem::permissions(codex, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read);
  {
    OccupiedPort free;
    adminPort = free.port();
  }
  useLinuxPlatform();
  startOnboarded();
  auto& hub = controller();
  // Two agents are reported, with claude-code first.
  ASSERT_EQ(hub.tools.mcpClients().size(), 2u);
  EXPECT_EQ(hub.tools.mcpClients()[0], (AgentInfo{"claude-code", "Claude Code"}));

  for (const auto& agent : hub.tools.mcpClients()) {
    // The problem starts as a text, not nullopt, so a callback that never runs fails the check
    // instead of passing it.
    std::optional<std::string> problem = "not reported";
    hub.tools.setMCPRegistered(true, agent.id, [&](const std::optional<std::string>& reported) { problem = reported; });
    runtime.drain();
    EXPECT_EQ(problem, std::nullopt) << agent.id;
  }
  EXPECT_EQ(hub.tools.mcpStatuses().value(),
            (std::map<std::string, MCPRegistrationStatus>{{"claude-code", MCPRegistrationStatus::installed},
                                                          {"codex", MCPRegistrationStatus::installed}}));
  const auto document = JSONValue::fromData(readFile(claude));
  ASSERT_TRUE(document);
  const auto& members = *document->ifObject();
  // The user's own setting and the other server entry are still there beside the new one.
  EXPECT_EQ(jsonText(members.at("theme")), R"("dark")");
  const auto& servers = *members.at("mcpServers").ifObject();
  EXPECT_TRUE(servers.contains("other"));
  EXPECT_EQ(modeOf(claude), 0600);
  const auto toml = readFile(codex);
  // The user's original text is still present unchanged, with the dovel table added.
  EXPECT_THAT(toml, HasSubstr("# my settings\nmodel = \"fast\"\n\n[mcp_servers.other]\ncommand = \"/bin/other\"\n"));
  EXPECT_THAT(toml, HasSubstr("[mcp_servers.dovel]"));
  EXPECT_EQ(modeOf(codex), 0600) << "narrowed: the file holds the token";

  // The agent runs the entry's command with the entry's environment alone.
  const auto& entry = *servers.at("dovel").ifObject();
  // Only HOME plus the entry's own env is passed, so the server must work from what the entry
  // writes.
  std::map<std::string, std::string> environment{{"HOME", (home.path() / "agent").string()}};
  for (const auto& [name, value] : *entry.at("env").ifObject()) environment[name] = *value.ifString();
  EXPECT_EQ(environment["DOVEL_TOKEN"], *DovelKeychain::string(KeychainAccount::writeToken));
  CLIProcess server({}, environment, home.path(), true, *entry.at("command").ifString());
  // A JSON-RPC handshake: initialize, then the initialized notification, then a call to
  // pair_status. With no device paired, its reply must say so.
  server.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
               R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
               "\n");
  server.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
               "\n");
  server.write(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"pair_status","arguments":{}}})"
               "\n");
  EXPECT_TRUE(server.waitForOutput("No device is paired yet")) << server.outputText();
  // Closing stdin ends the server, which must then exit with status 0.
  server.closeInput();
  EXPECT_EQ(server.finish().status, 0);
}

TEST_F(LinuxPlatform, AnAgentFileThatDoesNotParseIsLeftByteForByteAndTheUserToldWhy) {
  const auto claude = userHome() / ".claude.json";
  // The value after "other": is missing, so the text does not parse as JSON.
  const std::string broken = "{\"mcpServers\": {\"other\": ,}\n";
  writeFile(claude, broken);
  useLinuxPlatform();
  auto& hub = controller();
  // Both installing and removing must leave the file's bytes as they were. Only the install is
  // checked for the message that names the file.
  for (bool install : {true, false}) {
    std::optional<std::string> problem;
    hub.tools.setMCPRegistered(install, "claude-code",
                               [&](const std::optional<std::string>& reported) { problem = reported; });
    runtime.drain();
    EXPECT_EQ(readFile(claude), broken);
    if (install) {
      EXPECT_THAT(problem.value_or(""), HasSubstr(claude.string() + " is not a JSON object"));
    }
  }
  EXPECT_EQ(hub.tools.mcpStatuses().value().at("claude-code"), MCPRegistrationStatus::notInstalled);
}

TEST_F(LinuxPlatform, TheCommandLinkIsMadeAndAFileNamedDovelSurvives) {
  useLinuxPlatform();
  auto& hub = controller();
  const auto homeBin = userHome() / ".local" / "bin";
  std::optional<std::string> problem;
  const auto report = [&](const std::optional<std::string>& reported) { problem = reported; };

  // Without the system folder the link goes into the home folder's.
  hub.tools.setCLIInstalled(true, report);
  runtime.drain();
  EXPECT_EQ(problem, std::nullopt);
  // The link points at the built dovel-cli.
  EXPECT_EQ(std::filesystem::read_symlink(homeBin / "dovel"), buildBin() / "dovel-cli");
  EXPECT_EQ(hub.tools.cliInstall().value(), CLIInstallState::installed);
  EXPECT_EQ(hub.tools.cliInstallDirPath().value(), homeBin.string());

  // A file of the user's in the system folder is never replaced.
  writeFile(places.systemBinFolder / "dovel", "#!/bin/sh\necho mine\n");
  hub.tools.setCLIInstalled(true, report);
  runtime.drain();
  // The refusal names the system folder where the user's own file stands.
  EXPECT_THAT(problem.value_or(""), HasSubstr("is not a link already stands in " + places.systemBinFolder.string()));
  // Removal deletes only the link in the home folder and leaves the user's file in the system
  // folder alone.
  hub.tools.setCLIInstalled(false, report);
  runtime.drain();
  EXPECT_EQ(problem, std::nullopt);
  EXPECT_EQ(readFile(places.systemBinFolder / "dovel"), "#!/bin/sh\necho mine\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(homeBin / "dovel")));
  // The system folder now holds a dovel that is not this link, so the state reads differs and the
  // folder reported is that one.
  EXPECT_EQ(hub.tools.cliInstall().value(), CLIInstallState::differs);
  EXPECT_EQ(hub.tools.cliInstallDirPath().value(), places.systemBinFolder.string());
}

}  // namespace
}  // namespace dovel::test
