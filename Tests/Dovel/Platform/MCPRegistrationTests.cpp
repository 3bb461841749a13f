#include "Dovel/Platform/MCPRegistration.hpp"

#include <gtest/gtest.h>

#include "PlatformFiles.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using test::modeOf;
using test::readFile;
using test::writeFile;

class MCPRegistrationTest : public ::testing::Test {
 protected:
  MCPRegistrationTest() { writeFile(app() / "dovel-mcp", "#!/bin/sh\n"); }

  std::filesystem::path home() const { return folder_.path() / "home"; }
  std::filesystem::path app() const { return folder_.path() / "app"; }
  MCPClient client(std::string_view id) const {
    for (auto& row : registration_.clients()) {
      if (row.id == id) return row;
    }
    return {};
  }
  MCPRegistrationStatus status(std::string_view id, std::string_view token = "token-1") const {
    return registration_.statuses(token).at(std::string(id));
  }

  test::TemporaryFolder folder_;
  MCPRegistration registration_{{home(), app()}};
};

TEST_F(MCPRegistrationTest, TheEntryNamesTheServerBesideTheApplication) {
  auto spec = registration_.serverSpec("token-1");
  EXPECT_EQ(spec.key, "dovel");
  EXPECT_EQ(spec.command, (app() / "dovel-mcp").string());
  EXPECT_EQ(spec.env,
            (std::map<std::string, std::string>{{"DOVEL_TOKEN", "token-1"}, {"DOVEL_URL", "http://127.0.0.1:8444"}}));
  auto clients = registration_.clients();
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].configURL, home() / ".claude.json");
  EXPECT_EQ(clients[1].configURL, home() / ".codex/config.toml");
  EXPECT_FALSE(clients[1].detect());
  std::filesystem::create_directories(home() / ".codex");
  EXPECT_TRUE(clients[1].detect());
}

TEST_F(MCPRegistrationTest, RegistersIntoFreshFilesOwnerOnly) {
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::notInstalled);
  for (const char* id : {"claude-code", "codex"})
    EXPECT_FALSE(registration_.setRegistered(true, client(id), "token-1"));
  EXPECT_EQ(modeOf(home() / ".claude.json"), 0600u);
  EXPECT_EQ(modeOf(home() / ".codex/config.toml"), 0600u);
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::installed);
  EXPECT_EQ(status("codex"), MCPRegistrationStatus::installed);
  EXPECT_EQ(status("codex", "token-2"), MCPRegistrationStatus::needsUpdate) << "a new write token";

  std::filesystem::remove(app() / "dovel-mcp");
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::notInstalled) << "no server to start";
}

TEST_F(MCPRegistrationTest, KeepsOtherEntriesCommentsAndAStricterMode) {
  writeFile(home() / ".claude.json", R"({"theme":"dark","mcpServers":{"other":{"command":"/bin/other"}}})");
  const std::string toml = "# my settings\nmodel = \"x\"\n\n[mcp_servers.other]\ncommand = \"/bin/other\"\n";
  writeFile(home() / ".codex/config.toml", toml);
  ::chmod((home() / ".claude.json").c_str(), 0400);
  ::chmod((home() / ".codex/config.toml").c_str(), 0644);

  for (const char* id : {"claude-code", "codex"})
    EXPECT_FALSE(registration_.setRegistered(true, client(id), "token-1"));
  const auto json = readFile(home() / ".claude.json");
  EXPECT_NE(json.find(R"("theme": "dark")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("other")"), std::string::npos) << json;
  EXPECT_EQ(readFile(home() / ".codex/config.toml").rfind(toml, 0), 0u);
  EXPECT_EQ(modeOf(home() / ".claude.json"), 0400u) << "a stricter mode stays";
  EXPECT_EQ(modeOf(home() / ".codex/config.toml"), 0600u) << "a looser one is narrowed: the file holds the token";

  for (const char* id : {"claude-code", "codex"})
    EXPECT_FALSE(registration_.setRegistered(false, client(id), "token-1"));
  EXPECT_EQ(readFile(home() / ".codex/config.toml"), toml);
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::notInstalled);
  EXPECT_NE(readFile(home() / ".claude.json").find(R"("other")"), std::string::npos);
}

TEST_F(MCPRegistrationTest, AFileThatCannotBeEditedIsLeftByteForByte) {
  struct Case {
    const char* id;
    std::filesystem::path file;
    std::string content;
  };
  const Case cases[] = {
      {"claude-code", home() / ".claude.json", "{\"mcpServers\": {,}  // half-edited\n"},
      {"claude-code", home() / ".claude.json", "[1, 2]"},
      {"codex", home() / ".codex/config.toml", "model = \"\xff\xfe\"\n"},
  };
  for (const auto& c : cases) {
    writeFile(c.file, c.content);
    auto error = registration_.setRegistered(true, client(c.id), "token-1");
    ASSERT_TRUE(error) << c.content;
    EXPECT_NE(error->message.find(c.file.string()), std::string::npos) << error->message;
    EXPECT_EQ(readFile(c.file), c.content);
    registration_.setRegistered(false, client(c.id), "token-1");
    EXPECT_EQ(readFile(c.file), c.content);
  }
  std::filesystem::remove(home() / ".claude.json");
  std::filesystem::create_directories(home() / ".claude.json");
  EXPECT_TRUE(registration_.setRegistered(true, client("claude-code"), "token-1")) << "a folder cannot be read";
}

TEST_F(MCPRegistrationTest, WritesThroughASymbolicLinkToItsTarget) {
  writeFile(folder_.path() / "dotfiles/claude.json", R"({"theme":"dark"})");
  std::filesystem::create_directories(home());
  std::filesystem::create_symlink("../dotfiles/claude.json", home() / ".claude.json");
  EXPECT_FALSE(registration_.setRegistered(true, client("claude-code"), "token-1"));
  EXPECT_TRUE(std::filesystem::is_symlink(home() / ".claude.json"));
  EXPECT_NE(readFile(folder_.path() / "dotfiles/claude.json").find("dovel-mcp"), std::string::npos);
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::installed);
}

}  // namespace
}  // namespace dovel
