#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/JSON/DecodeError.hpp"
#include "DovelKit/MCP/MCPRegistrationStatus.hpp"
#include "DovelKit/MCP/MCPServerEntry.hpp"
#include "DovelKit/Models/Expected.hpp"

// Reads and edits the server entry in agents' configuration documents: a JSON
// document whose "mcpServers" object maps keys to entries, and a TOML
// document with "[mcp_servers.KEY]" tables. Content in, content out: nothing
// here touches a file. Thread-safe: no state.
//
// An entry is current when its command and its DOVEL_TOKEN (absent counts as
// absent on both sides) equal the spec's; arguments, "type" and the other
// environment variables are not compared.
namespace dovel::MCPConfig {

// `in` is the file's bytes, none when there is no file. Content that is not
// a JSON object reads as notInstalled.
MCPRegistrationStatus claudeJSONStatus(const MCPServerSpec& spec, std::optional<std::string_view> in);

// The document with "mcpServers"[spec.key] set to a fresh entry ("type"
// "stdio", "command", "args", "env"); other servers and members are kept in
// their order, and the whole is written indented. No file, or a file of only
// white space, gives a document holding just that entry. Content that is not
// a JSON object is an error: it would be lost, so the caller must not write.
Expected<std::string, DecodeError> claudeJSONInstalling(const MCPServerSpec& spec,
                                                        std::optional<std::string_view> into);

// The document without "mcpServers"[key] (an emptied "mcpServers" stays), or
// none, meaning leave the file as it is: the content is not a JSON object or
// holds no "mcpServers" object.
std::optional<std::string> claudeJSONUninstalling(std::string_view key, std::string_view from);

MCPRegistrationStatus codexTOMLStatus(const MCPServerSpec& spec, std::string_view in);

// The text without the server's tables, then one empty line, the server's
// block and one line feed. Inserting twice gives the same text.
std::string codexTOMLInstalling(const MCPServerSpec& spec, std::string_view into);

// The text without "[mcp_servers.KEY]", its sub-tables, and every line up to
// the next table header; all other lines stay byte for byte.
std::string codexTOMLRemoving(std::string_view key, std::string_view from);

}  // namespace dovel::MCPConfig
