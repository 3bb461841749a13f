/*
 * Registers the dovel-mcp server in two agents' config files and reports each file's state.
 * serverSpec builds the entry: the program beside the executable, the admin URL and the write
 * token. statuses reads each file and combines MCPConfig's status with any obstacle note.
 * setRegistered reads the file, gets the new text from edited, and writes only when that text
 * differs and the file is writable. Errors are sentences for the user that name the file.
 */
#include "Dovel/Platform/MCPRegistration.hpp"

#include "Dovel/Platform/AgentConfigFile.hpp"
#include "DovelKit/MCP/MCPConfig.hpp"
#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {

namespace {

bool itemExists(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link still counts as present; an error
  // gives a status that exists reports as false.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

MCPRegistrationError problem(const std::filesystem::path& file, std::string_view what) {
  return {file.string() + " " + std::string(what) + "; it was left unchanged. Fix or move the file, then try again."};
}

MCPRegistrationError readOnly(const std::filesystem::path& file) {
  return {file.string() + " is read-only, so Dovel left it as it is. Make it writable (chmod u+w " + file.string() +
          "), then try again."};
}

MCPRegistrationError tomlProblem(const std::filesystem::path& file, const DecodeError& error) {
  if (error.kind == DecodeErrorKind::wrongKind) {
    return {file.string() + " holds " + error.description +
            "; it was left unchanged. Write the servers as [mcp_servers.NAME] tables, then try again."};
  }
  return problem(file, "is not valid TOML (" + error.description + ")");
}

bool onlyWhiteSpace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::optional<std::string_view> bytesOf(const UserFileRead& read) {
  if (read.status == UserFileStatus::found) return read.contents;
  return std::nullopt;
}

// The file's new content, none when there is nothing to write, or why it
// cannot be edited. `read` did not fail.
Expected<std::optional<std::string>, MCPRegistrationError> edited(bool install, const MCPClient& client,
                                                                  const MCPServerSpec& spec, const UserFileRead& read) {
  const auto& file = client.configURL;
  if (client.format == MCPClient::Format::codexTOML) {
    // The UTF-8 check comes before parsing, so invalid bytes give a plain-language problem instead
    // of a parse error.
    if (!isValidUTF8(read.contents)) return problem(file, "is not UTF-8 text");
    auto text = install ? MCPConfig::codexTOMLInstalling(spec, read.contents)
                        : MCPConfig::codexTOMLRemoving(spec.key, read.contents);
    if (!text) return tomlProblem(file, text.error());
    return std::optional<std::string>(std::move(*text));
  }
  // bytesOf passes none for a missing file and the contents for a found one.
  if (install) {
    auto document = MCPConfig::claudeJSONInstalling(spec, bytesOf(read));
    if (!document) return problem(file, "is not a JSON object");
    return std::optional<std::string>(std::move(*document));
  }
  // Removing from a missing JSON file needs no write, so the result is an empty optional.
  if (read.status != UserFileStatus::found) return std::optional<std::string>();
  return MCPConfig::claudeJSONUninstalling(spec.key, read.contents);
}

// Why the file cannot be changed either way, or none.
std::optional<MCPRegistrationError> obstacle(const MCPClient& client, const MCPServerSpec& spec,
                                             const UserFileRead& read) {
  const auto& file = client.configURL;
  if (read.status == UserFileStatus::failed) return problem(file, read.problem);
  if (read.status == UserFileStatus::missing) return std::nullopt;
  // A JSON file holding only white space is not parsed; it is blocked only when it is read-only.
  if (client.format == MCPClient::Format::claudeJSON && onlyWhiteSpace(read.contents)) {
    return read.readOnly ? std::optional(readOnly(file)) : std::nullopt;
  }
  // An install edit serves as the parse check for both directions, and its text is discarded.
  if (auto change = edited(true, client, spec, read); !change) return change.error();
  // Checked after parsing, so a broken file's parse problem takes precedence over read-only.
  if (read.readOnly) return readOnly(file);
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

std::map<std::string, MCPEntryState> MCPRegistration::statuses(std::string_view writeToken) const {
  const auto spec = serverSpec(writeToken);
  // Without the server program the status keeps its default, but the obstacle note is still filled
  // in.
  const bool serverPresent = itemExists(serverProgram());
  std::map<std::string, MCPEntryState> result;
  for (const auto& client : clients()) {
    const auto read = AgentConfigFile::read(client.configURL);
    MCPEntryState state;
    if (serverPresent) {
      if (client.format == MCPClient::Format::codexTOML) {
        const bool readable = read.status == UserFileStatus::found && isValidUTF8(read.contents);
        // Unreadable or non-UTF-8 TOML is judged as empty text.
        state.status = MCPConfig::codexTOMLStatus(spec, readable ? std::string_view(read.contents) : "");
      } else {
        state.status = MCPConfig::claudeJSONStatus(spec, bytesOf(read));
      }
    }
    if (auto why = obstacle(client, spec, read)) state.note = why->message;
    result[client.id] = std::move(state);
  }
  return result;
}

std::optional<MCPRegistrationError> MCPRegistration::setRegistered(bool install, const MCPClient& client,
                                                                   std::string_view writeToken) const {
  const auto spec = serverSpec(writeToken);
  const auto& file = client.configURL;
  const auto read = AgentConfigFile::read(file);
  if (read.status == UserFileStatus::failed) return problem(file, read.problem);

  auto change = edited(install, client, spec, read);
  if (!change) return change.error();
  // No write happens when there is no new text or it equals the current contents, so an unchanged
  // read-only file is not an error.
  if (!*change || (read.status == UserFileStatus::found && **change == read.contents)) return std::nullopt;
  // A read-only file that would change returns the chmod hint without attempting the write.
  if (read.readOnly) return readOnly(file);
  if (auto error = AgentConfigFile::write(file, **change)) return MCPRegistrationError{error->message};
  return std::nullopt;
}

}  // namespace dovel
