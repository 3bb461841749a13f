#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/DecodeError.hpp"
#include "DovelKit/MCP/MCPRegistrationStatus.hpp"
#include "DovelKit/MCP/MCPServerEntry.hpp"

// Reads and edits the server entry in agents' configuration documents: a JSON
// document whose "mcpServers" object maps keys to entries, and a TOML
// document whose "mcp_servers" table does. Content in, content out: nothing
// here touches a file. The edits change the entry's text only: every other
// byte of the document stays as it was. Thread-safe: no state.
//
// An entry is current when its command and its DOVEL_TOKEN (absent counts as
// absent on both sides) equal the spec's; arguments, "type" and the other
// environment variables are not compared.
namespace dovel::MCPConfig {

// `in` is the file's bytes, none when there is no file. Content that is not
// a JSON object reads as notInstalled. Where a key repeats, the last one
// counts, as for JSON readers.
MCPRegistrationStatus claudeJSONStatus(const MCPServerSpec& spec, std::optional<std::string_view> in);

// The document with "mcpServers"[spec.key] set to a fresh entry ("type"
// "stdio", "command", "args", "env") laid out in the document's indentation:
// the old entry's value is replaced (other entries of that key go), else the
// entry is added after the last server, and a missing "mcpServers" after the
// last member. No file, or a file of only white space, gives an indented
// document holding just that entry. Content that is not a JSON object is an
// error: it would be lost, so the caller must not write.
Expected<std::string, DecodeError> claudeJSONInstalling(const MCPServerSpec& spec,
                                                        std::optional<std::string_view> into);

// The document without "mcpServers"[key] (an emptied "mcpServers" stays), or
// none, meaning leave the file as it is: the content is not a JSON object or
// holds no "mcpServers" object.
std::optional<std::string> claudeJSONUninstalling(std::string_view key, std::string_view from);

// Reads the entry in any of TOML's forms: "[mcp_servers.KEY]" tables, dotted
// keys, an inline table. Text that is not TOML reads as notInstalled; an
// entry that is not a table (an array of tables) as needsUpdate.
MCPRegistrationStatus codexTOMLStatus(const MCPServerSpec& spec, std::string_view in);

// The text without the server's entry, then one empty line, the server's
// block and one line feed. Inserting twice gives the same text. Errors, when
// the caller must not write: the text is not TOML (corruptedData), or its
// "mcp_servers" takes no "[mcp_servers.KEY]" table, being an inline table or
// an array (wrongKind).
Expected<std::string, DecodeError> codexTOMLInstalling(const MCPServerSpec& spec, std::string_view into);

// The text without the entry: its "[mcp_servers.KEY]" and "[[mcp_servers.KEY]]"
// tables with their sub-tables and every line up to the next table header,
// and the key-value lines that set it or its members from another table;
// all other lines stay byte for byte. Errors as for installing: not TOML, or
// an entry inside an inline "mcp_servers" table, which this cannot take apart.
Expected<std::string, DecodeError> codexTOMLRemoving(std::string_view key, std::string_view from);

}  // namespace dovel::MCPConfig
