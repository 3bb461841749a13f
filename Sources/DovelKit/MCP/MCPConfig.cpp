#include "DovelKit/MCP/MCPConfig.hpp"

#include <boost/json.hpp>
#include <map>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/MCP/PrettyJSON.hpp"
#include "DovelKit/MCP/TOMLText.hpp"

namespace dovel::MCPConfig {
namespace {

constexpr std::string_view kServers = "mcpServers";
constexpr std::string_view kTokenName = "DOVEL_TOKEN";

// The document's root object, or why there is none.
Expected<boost::json::object, DecodeError> parseRoot(std::string_view text) {
  auto json = parseJSON(text);
  if (!json) return json.error();
  if (!json->is_object()) {
    return DecodeError{DecodeErrorKind::wrongKind, "", "The document is not a JSON object"};
  }
  return std::move(json->get_object());
}

bool tokensMatch(const MCPServerSpec& spec, const std::map<std::string, std::string>& env) {
  auto mine = spec.env.find(std::string(kTokenName));
  auto theirs = env.find(std::string(kTokenName));
  if (mine == spec.env.end() || theirs == env.end()) {
    return mine == spec.env.end() && theirs == env.end();
  }
  return mine->second == theirs->second;
}

boost::json::object entryObject(const MCPServerSpec& spec) {
  boost::json::array args;
  for (const auto& arg : spec.args) args.emplace_back(arg);
  boost::json::object env;
  for (const auto& [name, value] : spec.env) env[name] = value;
  boost::json::object entry;
  entry["type"] = "stdio";
  entry["command"] = spec.command;
  entry["args"] = std::move(args);
  entry["env"] = std::move(env);
  return entry;
}

bool onlyWhiteSpace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool isServerHeader(const TOMLText::Line& line, std::string_view key) {
  return line.tableKey.size() >= 2 && line.tableKey[0] == "mcp_servers" && line.tableKey[1] == key;
}

std::string codexBlock(const MCPServerSpec& spec) {
  auto table = "mcp_servers." + TOMLText::key(spec.key);
  std::string block = "[" + table + "]\n";
  block += "command = " + TOMLText::quoted(spec.command) + "\n";
  block += "args = [";
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    if (i > 0) block += ", ";
    block += TOMLText::quoted(spec.args[i]);
  }
  block += "]";
  if (!spec.env.empty()) {
    block += "\n\n[" + table + ".env]";
    // std::map orders the names by bytes, the ordinal order.
    for (const auto& [name, value] : spec.env) {
      block += "\n" + TOMLText::key(name) + " = " + TOMLText::quoted(value);
    }
  }
  return block;
}

}  // namespace

MCPRegistrationStatus claudeJSONStatus(const MCPServerSpec& spec, std::optional<std::string_view> in) {
  using enum MCPRegistrationStatus;
  if (!in) return notInstalled;
  auto root = parseRoot(*in);
  if (!root) return notInstalled;
  const auto* servers = root->if_contains(kServers);
  if (!servers || !servers->is_object()) return notInstalled;
  const auto* entry = servers->get_object().if_contains(spec.key);
  if (!entry || !entry->is_object()) return notInstalled;

  const auto* command = entry->get_object().if_contains("command");
  bool commandMatches = command && command->is_string() && command->get_string() == spec.command;

  // An environment with any value that is not text counts as empty.
  std::map<std::string, std::string> env;
  if (const auto* envValue = entry->get_object().if_contains("env"); envValue && envValue->is_object()) {
    for (const auto& member : envValue->get_object()) {
      if (!member.value().is_string()) {
        env.clear();
        break;
      }
      env[std::string(member.key())] = std::string(member.value().get_string());
    }
  }
  return commandMatches && tokensMatch(spec, env) ? installed : needsUpdate;
}

Expected<std::string, DecodeError> claudeJSONInstalling(const MCPServerSpec& spec,
                                                        std::optional<std::string_view> into) {
  boost::json::object root;
  if (into && !onlyWhiteSpace(*into)) {
    auto parsed = parseRoot(*into);
    if (!parsed) {
      return DecodeError{DecodeErrorKind::corruptedData, "",
                         "The configuration file is not a JSON object (" + parsed.error().description +
                             "), so the server cannot be added without losing its content; "
                             "correct the file or move it aside, then try again"};
    }
    root = std::move(*parsed);
  }

  boost::json::object servers;
  if (auto* existing = root.if_contains(kServers); existing && existing->is_object()) {
    servers = std::move(existing->get_object());
  }
  servers[spec.key] = entryObject(spec);
  root[kServers] = std::move(servers);

  auto text = prettyJSON(root);
  if (!text) return DecodeError{DecodeErrorKind::corruptedData, "", text.error().description};
  return std::move(*text);
}

std::optional<std::string> claudeJSONUninstalling(std::string_view key, std::string_view from) {
  auto root = parseRoot(from);
  if (!root) return std::nullopt;
  auto* servers = root->if_contains(kServers);
  if (!servers || !servers->is_object()) return std::nullopt;
  servers->get_object().stable_erase(key);
  auto text = prettyJSON(*root);
  if (!text) return std::nullopt;
  return std::move(*text);
}

MCPRegistrationStatus codexTOMLStatus(const MCPServerSpec& spec, std::string_view in) {
  using enum MCPRegistrationStatus;
  auto header = "[mcp_servers." + TOMLText::key(spec.key) + "]";
  bool present = in.find(header) != std::string_view::npos;
  if (!present) {
    for (const auto& line : TOMLText::lines(in)) {
      if (isServerHeader(line, spec.key)) {
        present = true;
        break;
      }
    }
  }
  if (!present) return notInstalled;

  auto token = spec.env.find(std::string(kTokenName));
  auto commandLine = "command = " + TOMLText::quoted(spec.command);
  auto tokenLine = std::string(kTokenName) + " = " + TOMLText::quoted(token == spec.env.end() ? "" : token->second);
  bool current = in.find(commandLine) != std::string_view::npos && in.find(tokenLine) != std::string_view::npos;
  return current ? installed : needsUpdate;
}

std::string codexTOMLInstalling(const MCPServerSpec& spec, std::string_view into) {
  auto rest = codexTOMLRemoving(spec.key, into);
  auto kept = TOMLText::trimmed(rest, true);
  std::string text;
  if (!kept.empty()) {
    text = kept;
    text += "\n\n";
  }
  text += codexBlock(spec);
  text += "\n";
  return text;
}

std::string codexTOMLRemoving(std::string_view key, std::string_view from) {
  auto lines = TOMLText::lines(from);
  std::string text;
  bool skip = false;
  bool first = true;
  std::size_t lastKept = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Every header ends the skipped run, or starts it when it is the server's.
    if (lines[i].isHeader) skip = isServerHeader(lines[i], key);
    if (skip) continue;
    if (!first) text.push_back('\n');
    first = false;
    text += lines[i].text;
    lastKept = i;
  }
  // The line feed of a CRLF line may have gone with the skipped run; a lone
  // carriage return left at the end is not valid TOML.
  if (lastKept + 1 < lines.size() && text.ends_with('\r')) text.pop_back();
  return text;
}

}  // namespace dovel::MCPConfig
