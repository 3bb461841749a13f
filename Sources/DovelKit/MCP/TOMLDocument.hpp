#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/DecodeError.hpp"

// Reads a TOML document as a TOML reader does, to judge it; the editors keep
// its text. The only unit that includes the TOML library. Thread-safe: no state.
namespace dovel::TOMLDocument {

// One MCP server entry as the document defines it, in any of TOML's forms
// (tables, dotted keys, inline tables).
struct ServerEntry {
  bool isTable = false;                // false for an array of tables or a plain value
  std::optional<std::string> command;  // when "command" is a string
  // "env" when it is a table of strings only; empty otherwise.
  std::map<std::string, std::string> env;
};

// "mcp_servers"[key] of `text`, none when the document holds no such entry;
// a corruptedData error, "line L, column C: <reason>", when `text` is not TOML.
Expected<std::optional<ServerEntry>, DecodeError> serverEntry(std::string_view text, std::string_view key);

}  // namespace dovel::TOMLDocument
