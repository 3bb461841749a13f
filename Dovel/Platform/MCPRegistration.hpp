#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dovel/Platform/AgentRegistrations.hpp"
#include "DovelKit/MCP/MCPRegistrationStatus.hpp"
#include "DovelKit/MCP/MCPServerEntry.hpp"

namespace dovel {

// One agent whose MCP configuration the application edits.
struct MCPClient {
  enum class Format { claudeJSON, codexTOML };

  std::string id;    // the key of its status
  std::string name;  // shown to the user
  std::filesystem::path configURL;
  Format format = Format::claudeJSON;
  std::function<bool()> detect;  // whether the agent's files are there
};

struct MCPRegistrationPlaces {
  std::filesystem::path home;
  std::filesystem::path executableFolder;  // where dovel-mcp sits
  int adminPort = 8444;
};

// Why a registration change left an agent's file as it was.
struct MCPRegistrationError {
  std::string message;  // names the file and what to do
};

// The dovel-mcp server's entry in the agents' configuration files, read and
// edited through the MCPConfig editors. The write token comes from the
// caller (read fresh from the keychain store each time). Files are written
// owner-only and through their symbolic links, and never when an existing
// file cannot be read (not a regular file, too large), parsed or (for TOML)
// decoded as UTF-8, since its content would be lost, nor when it is
// read-only: the user made it so. A file that would not change is not
// written. Thread-safe: no state besides the constant places.
class MCPRegistration {
 public:
  explicit MCPRegistration(MCPRegistrationPlaces places);

  // "claude-code" (~/.claude.json, JSON) and "codex" (~/.codex/config.toml,
  // TOML), in this order.
  std::vector<MCPClient> clients() const;

  // Key "dovel", the dovel-mcp beside the executable, no arguments;
  // DOVEL_URL the administration listener, DOVEL_TOKEN `writeToken`.
  MCPServerSpec serverSpec(std::string_view writeToken) const;

  // Each client's state by id; every status is notInstalled while dovel-mcp
  // is missing. An unreadable file reads as not registered. The note says
  // why a file cannot be changed, as setRegistered would.
  std::map<std::string, MCPEntryState> statuses(std::string_view writeToken) const;

  // Writes or removes the entry. Removing from a JSON file that is missing,
  // unreadable or holds no "mcpServers" object writes nothing and is no
  // error.
  std::optional<MCPRegistrationError> setRegistered(bool install, const MCPClient& client,
                                                    std::string_view writeToken) const;

 private:
  std::filesystem::path serverProgram() const;

  const MCPRegistrationPlaces places_;
};

}  // namespace dovel
