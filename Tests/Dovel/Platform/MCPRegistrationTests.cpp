/*
 * Checks how MCPRegistration writes, updates and removes a `dovel` MCP server entry in two
 * clients' config files, a JSON file and a TOML file, under a temporary home. The server script is
 * created beside a fake application folder, because a missing script makes every client count as
 * not installed. `setRegistered` returns an empty optional on success and an error naming the file
 * otherwise. `statuses` compares each file's entry with the current token. The tests require that
 * bytes outside the entry are kept, that files are narrowed to owner-only mode, and that FIFOs,
 * device links, folders, read-only files and unparsable files are left untouched with a reason.
 */
#include "Dovel/Platform/MCPRegistration.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "PlatformFiles.hpp"
#include "support/PythonTOML.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using test::modeOf;
using test::readFile;
using test::writeFile;

class MCPRegistrationTest : public ::testing::Test {
 protected:
  // Every test starts with the server script in place.
  MCPRegistrationTest() { writeFile(app() / "dovel-mcp", "#!/bin/sh\n"); }

  std::filesystem::path home() const { return folder_.path() / "home"; }
  std::filesystem::path app() const { return folder_.path() / "app"; }
  // Finds a client row by id, or a default-constructed client when none matches.
  MCPClient client(std::string_view id) const {
    for (auto& row : registration_.clients()) {
      if (row.id == id) return row;
    }
    return {};
  }
  // `at` throws for an id that statuses does not report, so a wrong id fails loudly.
  MCPRegistrationStatus status(std::string_view id, std::string_view token = "token-1") const {
    return registration_.statuses(token).at(std::string(id)).status;
  }

  test::TemporaryFolder folder_;
  // Declared after `folder_`, so the paths it is built from already exist.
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
  // The two clients come in a fixed order: the JSON file first, then the TOML file.
  EXPECT_EQ(clients[0].configURL, home() / ".claude.json");
  EXPECT_EQ(clients[1].configURL, home() / ".codex/config.toml");
  EXPECT_FALSE(clients[1].detect());
  std::filesystem::create_directories(home() / ".codex");
  // Codex is detected only once its `~/.codex` folder exists.
  EXPECT_TRUE(clients[1].detect());
}

TEST_F(MCPRegistrationTest, RegistersIntoFreshFilesOwnerOnly) {
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::notInstalled);
  for (const char* id : {"claude-code", "codex"})
    EXPECT_FALSE(registration_.setRegistered(true, client(id), "token-1"));
  // Files created from nothing get mode 0600.
  EXPECT_EQ(modeOf(home() / ".claude.json"), 0600u);
  EXPECT_EQ(modeOf(home() / ".codex/config.toml"), 0600u);
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::installed);
  EXPECT_EQ(status("codex"), MCPRegistrationStatus::installed);
  // An entry written with token-1 needs an update once token-2 is current.
  EXPECT_EQ(status("codex", "token-2"), MCPRegistrationStatus::needsUpdate) << "a new write token";

  std::filesystem::remove(app() / "dovel-mcp");
  // Without the server script beside the application, even a written entry counts as not
  // installed.
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::notInstalled) << "no server to start";
}

TEST_F(MCPRegistrationTest, KeepsOtherEntriesCommentsAndNarrowsTheMode) {
  writeFile(home() / ".claude.json", R"({"theme":"dark","mcpServers":{"other":{"command":"/bin/other"}}})");
  const std::string toml = "# my settings\nmodel = \"x\"\n\n[mcp_servers.other]\ncommand = \"/bin/other\"\n";
  writeFile(home() / ".codex/config.toml", toml);
  ::chmod((home() / ".claude.json").c_str(), 0600);
  ::chmod((home() / ".codex/config.toml").c_str(), 0644);

  for (const char* id : {"claude-code", "codex"})
    EXPECT_FALSE(registration_.setRegistered(true, client(id), "token-1"));
  const auto json = readFile(home() / ".claude.json");
  // The dovel object is inserted after `other` inside the existing compact text, which is
  // otherwise kept as written.
  EXPECT_NE(json.find(R"({"theme":"dark","mcpServers":{"other":{"command":"/bin/other"},"dovel":{)"), std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("other")"), std::string::npos) << json;
  // The original TOML must remain the file's prefix, so the entry is only appended.
  EXPECT_EQ(readFile(home() / ".codex/config.toml").rfind(toml, 0), 0u);
  EXPECT_EQ(modeOf(home() / ".claude.json"), 0600u);
  // The 0644 file is narrowed to 0600, while the file already at 0600 stays there.
  EXPECT_EQ(modeOf(home() / ".codex/config.toml"), 0600u) << "a looser one is narrowed: the file holds the token";

  for (const char* id : {"claude-code", "codex"})
    EXPECT_FALSE(registration_.setRegistered(false, client(id), "token-1"));
  // Unregistering restores the TOML file exactly.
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
  // Each case holds content the parser cannot accept, or a JSON document that is not an object.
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
    // Both a failed install and the following uninstall leave the bytes as they were.
    EXPECT_EQ(readFile(c.file), c.content);
    registration_.setRegistered(false, client(c.id), "token-1");
    EXPECT_EQ(readFile(c.file), c.content);
  }
  std::filesystem::remove(home() / ".claude.json");
  std::filesystem::create_directories(home() / ".claude.json");
  // A folder at the JSON path yields an error instead of being replaced.
  EXPECT_TRUE(registration_.setRegistered(true, client("claude-code"), "token-1")) << "a folder cannot be read";
}

TEST_F(MCPRegistrationTest, WritesThroughASymbolicLinkToItsTarget) {
  writeFile(folder_.path() / "dotfiles/claude.json", R"({"theme":"dark"})");
  std::filesystem::create_directories(home());
  std::filesystem::create_symlink("../dotfiles/claude.json", home() / ".claude.json");
  // The link itself stays a link, and the new entry lands in the dotfiles target.
  EXPECT_FALSE(registration_.setRegistered(true, client("claude-code"), "token-1"));
  EXPECT_TRUE(std::filesystem::is_symlink(home() / ".claude.json"));
  EXPECT_NE(readFile(folder_.path() / "dotfiles/claude.json").find("dovel-mcp"), std::string::npos);
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::installed);
}

TEST_F(MCPRegistrationTest, ACodexEntryWrittenInAnotherFormIsReplacedAndTheFileStillParses) {
  const auto file = home() / ".codex/config.toml";
  // The same old entry is written as an inline table, as dotted keys and as an array of tables;
  // each must be recognised as stale and replaced.
  const std::string forms[] = {
      "[mcp_servers]\ndovel = { command = \"/old/dovel-mcp\", env = { DOVEL_TOKEN = \"token-0\" } }\n",
      "[mcp_servers]\ndovel.command = \"/old/dovel-mcp\"\ndovel.env.DOVEL_TOKEN = \"token-0\"\n",
      "[[mcp_servers.dovel]]\ncommand = \"/old/dovel-mcp\"\n",
  };
  for (const auto& form : forms) {
    writeFile(file, "model = \"o3\"\n\n" + form + "\n[tui]\nnotifications = true\n");
    EXPECT_EQ(status("codex"), MCPRegistrationStatus::needsUpdate) << form;
    EXPECT_FALSE(registration_.setRegistered(true, client("codex"), "token-1")) << form;
    // Parsing the result checks that the replacement left no duplicate or conflicting definition
    // of `mcp_servers.dovel`.
    const auto parsed = test::readTOMLFile(file);
    ASSERT_TRUE(parsed) << readFile(file);
    EXPECT_EQ(parsed->at("mcp_servers").at("dovel").at("env").at("DOVEL_TOKEN"), "token-1");
    EXPECT_EQ(parsed->at("model"), "o3");
    EXPECT_EQ(parsed->at("tui").at("notifications"), true);
    EXPECT_EQ(status("codex"), MCPRegistrationStatus::installed);

    EXPECT_FALSE(registration_.setRegistered(false, client("codex"), "token-1"));
    ASSERT_TRUE(test::readTOMLFile(file)) << readFile(file);
    EXPECT_EQ(status("codex"), MCPRegistrationStatus::notInstalled);
  }
}

TEST_F(MCPRegistrationTest, ClaudeJSONValuesOutsideTheEntryComeBackByteForByte) {
  const std::string before =
      "{\n  \"low\": -9223372036854775809,\n  \"wide\": 123456789012345678901234567890,\n"
      "  \"twice\": 1,\n  \"twice\": 2,\n  \"ratio\": 1.50,\n  \"name\": \"caf\\u00e9\",\n"
      "  \"mcpServers\": {\n    \"other\": {\"command\": \"/bin/other\"}\n  }\n}\n";
  writeFile(home() / ".claude.json", before);
  EXPECT_FALSE(registration_.setRegistered(true, client("claude-code"), "token-1"));
  const auto registered = readFile(home() / ".claude.json");
  // `kept` runs up to the closing brace of the `other` object, and adding `}` back checks
  // everything up to that brace.
  const auto kept = before.substr(0, before.find("}\n  }\n}"));
  EXPECT_EQ(registered.substr(0, kept.size() + 1), kept + "}") << registered;
  EXPECT_EQ(status("claude-code"), MCPRegistrationStatus::installed);

  EXPECT_FALSE(registration_.setRegistered(false, client("claude-code"), "token-1"));
  // After removal the whole file matches the original byte for byte.
  EXPECT_EQ(readFile(home() / ".claude.json"), before);
}

TEST_F(MCPRegistrationTest, AFIFOOrALinkToADeviceIsNeitherReadNorWritten) {
  std::filesystem::create_directories(home() / ".codex");
  ASSERT_EQ(::mkfifo((home() / ".claude.json").c_str(), 0600), 0);
  // Reading a link to /dev/zero would never end, and opening a FIFO would block.
  std::filesystem::create_symlink("/dev/zero", home() / ".codex/config.toml");

  // Neither read blocks nor runs on: each gives up at once and says why.
  const auto states = registration_.statuses("token-1");
  for (const char* id : {"claude-code", "codex"}) {
    EXPECT_EQ(states.at(id).status, MCPRegistrationStatus::notInstalled) << id;
    EXPECT_NE(states.at(id).note.find("is not a regular file"), std::string::npos) << states.at(id).note;
    for (bool install : {true, false}) {
      auto error = registration_.setRegistered(install, client(id), "token-1");
      ASSERT_TRUE(error) << id;
      EXPECT_NE(error->message.find("is not a regular file"), std::string::npos) << error->message;
    }
  }
  // The FIFO and the link are both still in place afterwards.
  EXPECT_TRUE(std::filesystem::is_fifo(home() / ".claude.json"));
  EXPECT_EQ(std::filesystem::read_symlink(home() / ".codex/config.toml"), "/dev/zero");
}

TEST_F(MCPRegistrationTest, AReadOnlyFileIsLeftAsItIsAndTheStatusSaysWhy) {
  const std::string json = R"({"mcpServers": {"dovel": {"command": "/old/dovel-mcp"}}})";
  const std::string toml = "[mcp_servers.dovel]\ncommand = \"/old/dovel-mcp\"\n";
  writeFile(home() / ".claude.json", json);
  writeFile(home() / ".codex/config.toml", toml);
  // Both a read-only file for everyone (0444) and one for the owner only (0400) must be refused.
  for (mode_t mode : {0444, 0400}) {
    ::chmod((home() / ".claude.json").c_str(), mode);
    ::chmod((home() / ".codex/config.toml").c_str(), mode);
    const auto states = registration_.statuses("token-1");
    for (const char* id : {"claude-code", "codex"}) {
      // An old command path makes the entry stale, and the note explains why it was not changed.
      EXPECT_EQ(states.at(id).status, MCPRegistrationStatus::needsUpdate) << id;
      EXPECT_NE(states.at(id).note.find("is read-only, so Dovel left it as it is. Make it writable"), std::string::npos)
          << states.at(id).note;
      for (bool install : {true, false}) {
        auto error = registration_.setRegistered(install, client(id), "token-1");
        ASSERT_TRUE(error) << id;
        EXPECT_NE(error->message.find("is read-only"), std::string::npos) << error->message;
      }
    }
    EXPECT_EQ(readFile(home() / ".claude.json"), json);
    EXPECT_EQ(readFile(home() / ".codex/config.toml"), toml);
    // The refusal also leaves each file's mode as it was.
    EXPECT_EQ(modeOf(home() / ".claude.json"), mode);
    EXPECT_EQ(modeOf(home() / ".codex/config.toml"), mode);
  }
  // A read-only file that needs no change is no problem.
  ::chmod((home() / ".codex/config.toml").c_str(), 0600);
  writeFile(home() / ".codex/config.toml", "model = \"o3\"\n");
  ::chmod((home() / ".codex/config.toml").c_str(), 0444);
  // With no dovel entry to remove, unregistering needs no write and succeeds on a read-only file.
  EXPECT_FALSE(registration_.setRegistered(false, client("codex"), "token-1"));
}

}  // namespace
}  // namespace dovel
