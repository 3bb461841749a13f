/*
 * Parses the whole text with the TOML library and looks up mcp_servers[key], in whatever form the
 * document defined it. A parse failure becomes a corruptedData error that carries the position and
 * the reason. A missing entry becomes an empty optional. An entry that is not a table is reported
 * only through isTable. Otherwise the entry's string command and its all-string env are copied
 * out.
 */
#include "DovelKit/MCP/TOMLDocument.hpp"

#include <toml++/toml.h>

namespace dovel::TOMLDocument {

Expected<std::optional<ServerEntry>, DecodeError> serverEntry(std::string_view text, std::string_view key) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    // The error's source region is used for its start, so the message points at where reading
    // failed.
    const auto& where = error.source().begin;
    return DecodeError{DecodeErrorKind::corruptedData, "",
                       "line " + std::to_string(where.line) + ", column " + std::to_string(where.column) + ": " +
                           std::string(error.description())};
  }
  // get_as yields null when "mcp_servers" is absent or is not a table, so both cases read as no
  // entry.
  const auto* servers = root.get_as<toml::table>("mcp_servers");
  const auto* node = servers ? servers->get(key) : nullptr;
  if (!node) return std::optional<ServerEntry>();

  ServerEntry entry;
  // An array of tables or a plain value is not a table, so isTable stays false and command and env
  // stay empty.
  const auto* table = node->as_table();
  entry.isTable = table != nullptr;
  if (!table) return std::optional<ServerEntry>(std::move(entry));
  if (const auto* command = table->get_as<std::string>("command")) entry.command = command->get();
  if (const auto* env = table->get_as<toml::table>("env")) {
    for (const auto& [name, value] : *env) {
      const auto* text = value.as_string();
      // A single non-string value empties env altogether, so a partial map is never returned.
      if (!text) {
        entry.env.clear();
        break;
      }
      entry.env[std::string(name.str())] = text->get();
    }
  }
  return std::optional<ServerEntry>(std::move(entry));
}

}  // namespace dovel::TOMLDocument
