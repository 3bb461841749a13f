#include "Dovel/Platform/MCPRegistration.hpp"

#include "Dovel/Platform/AgentConfigFile.hpp"
#include "DovelKit/MCP/MCPConfig.hpp"
#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {

namespace {

bool itemExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

MCPRegistrationError problem(const std::filesystem::path& file, std::string_view what) {
  return {file.string() + " " + std::string(what) + "; it was left unchanged. Fix or move the file, then try again."};
}

// The TOML text to edit: empty for a missing file; nothing when the file
// cannot be read or is not UTF-8, since writing would lose its content.
std::optional<std::string> editableTOML(const StoreFileRead& read) {
  if (read.status == StoreFileStatus::missing) return std::string();
  if (read.status == StoreFileStatus::failed || !isValidUTF8(read.contents)) return std::nullopt;
  return read.contents;
}

std::optional<MCPRegistrationError> write(const std::filesystem::path& file, std::string_view contents) {
  if (auto error = AgentConfigFile::write(file, contents)) return MCPRegistrationError{error->message};
  return std::nullopt;
}

}  // namespace

MCPRegistration::MCPRegistration(MCPRegistrationPlaces places) : places_(std::move(places)) {}

std::filesystem::path MCPRegistration::serverProgram() const { return places_.executableFolder / "dovel-mcp"; }

std::vector<MCPClient> MCPRegistration::clients() const {
  const auto home = places_.home;
  return {
      {"claude-code", "Claude Code", home / ".claude.json", MCPClient::Format::claudeJSON,
       [home] { return itemExists(home / ".claude.json") || itemExists(home / ".claude"); }},
      {"codex", "Codex", home / ".codex" / "config.toml", MCPClient::Format::codexTOML,
       [home] { return itemExists(home / ".codex"); }},
  };
}

MCPServerSpec MCPRegistration::serverSpec(std::string_view writeToken) const {
  return {"dovel",
          serverProgram().string(),
          {},
          {{"DOVEL_URL", "http://127.0.0.1:" + std::to_string(places_.adminPort)},
           {"DOVEL_TOKEN", std::string(writeToken)}}};
}

std::map<std::string, MCPRegistrationStatus> MCPRegistration::statuses(std::string_view writeToken) const {
  const auto spec = serverSpec(writeToken);
  const bool serverPresent = itemExists(serverProgram());
  std::map<std::string, MCPRegistrationStatus> result;
  for (const auto& client : clients()) {
    auto status = MCPRegistrationStatus::notInstalled;
    if (serverPresent) {
      const auto read = AgentConfigFile::read(client.configURL);
      if (client.format == MCPClient::Format::codexTOML) {
        status = MCPConfig::codexTOMLStatus(spec, editableTOML(read).value_or(""));
      } else {
        std::optional<std::string_view> bytes;
        if (read.status == StoreFileStatus::found) bytes = read.contents;
        status = MCPConfig::claudeJSONStatus(spec, bytes);
      }
    }
    result[client.id] = status;
  }
  return result;
}

std::optional<MCPRegistrationError> MCPRegistration::setRegistered(bool install, const MCPClient& client,
                                                                   std::string_view writeToken) const {
  const auto spec = serverSpec(writeToken);
  const auto& file = client.configURL;
  const auto read = AgentConfigFile::read(file);
  if (read.status == StoreFileStatus::failed) return problem(file, "cannot be read (" + read.error.message + ")");

  if (client.format == MCPClient::Format::codexTOML) {
    auto text = editableTOML(read);
    if (!text) return problem(file, "is not UTF-8 text");
    return write(file,
                 install ? MCPConfig::codexTOMLInstalling(spec, *text) : MCPConfig::codexTOMLRemoving(spec.key, *text));
  }

  std::optional<std::string_view> bytes;
  if (read.status == StoreFileStatus::found) bytes = read.contents;
  if (install) {
    auto document = MCPConfig::claudeJSONInstalling(spec, bytes);
    if (!document) return problem(file, "is not a JSON object");
    return write(file, *document);
  }
  if (!bytes) return std::nullopt;
  auto document = MCPConfig::claudeJSONUninstalling(spec.key, *bytes);
  if (!document) return std::nullopt;
  return write(file, *document);
}

}  // namespace dovel
