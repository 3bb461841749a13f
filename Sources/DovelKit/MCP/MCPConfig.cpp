/*
 * Reads and edits one server's registration in two configuration formats: a JSON file with an
 * "mcpServers" object and a TOML file with [mcp_servers.NAME] tables. JSON edits work on the text
 * itself. JSONMembers finds the spans, prettyJSON output is re-indented to the layout found around
 * the edited object, and splice replaces only those bytes. Because every splice shifts later
 * offsets, the editing loops locate the members again from the new text before each change. TOML
 * edits drop every line that defines the server, append a newly written block, and read the result
 * back through TOMLDocument to confirm it. Status checks compare only the command and the
 * DOVEL_TOKEN value.
 */
#include "DovelKit/MCP/MCPConfig.hpp"

#include <boost/json.hpp>
#include <map>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/MCP/JSONMembers.hpp"
#include "DovelKit/MCP/PrettyJSON.hpp"
#include "DovelKit/MCP/TOMLDocument.hpp"
#include "DovelKit/MCP/TOMLText.hpp"

namespace dovel::MCPConfig {
namespace {

using JSONMembers::Member;
using JSONMembers::Object;

constexpr std::string_view kServers = "mcpServers";
constexpr std::string_view kTokenName = "DOVEL_TOKEN";

// Both tokens absent counts as a match, only one absent as a mismatch, and otherwise the values
// must be equal; every other variable is ignored.
bool tokensMatch(const MCPServerSpec& spec, const std::map<std::string, std::string>& env) {
  auto mine = spec.env.find(std::string(kTokenName));
  auto theirs = env.find(std::string(kTokenName));
  if (mine == spec.env.end() || theirs == env.end()) {
    return mine == spec.env.end() && theirs == env.end();
  }
  return mine->second == theirs->second;
}

bool isCurrent(const MCPServerSpec& spec, const std::optional<std::string>& command,
               const std::map<std::string, std::string>& env) {
  // A missing command (nullopt) never equals the spec's command. Arguments are not compared.
  return command == spec.command && tokensMatch(spec, env);
}

// ---- JSON ----

bool onlyWhiteSpace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Whether the text is one JSON object, read strictly.
bool isJSONObject(std::string_view text) {
  auto json = parseJSON(text);
  return json && json->is_object();
}

// Built as a Boost.JSON object, so the members keep this insertion order when written out.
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

MCPRegistrationStatus entryStatus(const MCPServerSpec& spec, const boost::json::object& entry) {
  std::optional<std::string> command;
  if (const auto* value = entry.if_contains("command"); value && value->is_string()) {
    command = std::string(value->get_string());
  }
  // An environment with any value that is not text counts as empty.
  std::map<std::string, std::string> env;
  // For example, an env of {"DOVEL_TOKEN":"x","N":1} is read as empty. The entry is then current
  // only if the spec carries no token either.
  if (const auto* envValue = entry.if_contains("env"); envValue && envValue->is_object()) {
    for (const auto& member : envValue->get_object()) {
      if (!member.value().is_string()) {
        env.clear();
        break;
      }
      env[std::string(member.key())] = std::string(member.value().get_string());
    }
  }
  return isCurrent(spec, command, env) ? MCPRegistrationStatus::installed : MCPRegistrationStatus::needsUpdate;
}

// The last member `key` of the object at `at` when its value is an object.
std::optional<Object> memberObject(std::string_view text, const Object& object, std::string_view key) {
  // Gives none when the key is absent or its last value is not an object.
  const auto* member = JSONMembers::lastMember(object, key);
  if (!member) return std::nullopt;
  return JSONMembers::objectAt(text, member->value.begin);
}

// How the document lays out an object's members: the line break and the
// indentation of each level; no line break for an object on one line.
struct Layout {
  std::string newline;  // empty: on one line
  std::string indent;   // of the member lines
  std::string unit;     // one level deeper
  std::string colon;    // between a key and its value
};

// Takes the run of spaces and tabs at the start of the line holding `at`, cut at `at`. For a "{"
// preceded by two spaces this gives "  ".
std::string lineIndent(std::string_view text, std::size_t at) {
  auto start = text.rfind('\n', at);
  start = start == std::string_view::npos ? 0 : start + 1;
  auto end = text.find_first_not_of(" \t", start);
  return std::string(text.substr(start, std::min(end, at) - start));
}

// A single CRLF anywhere makes the whole document CRLF; text with no line feed gives empty,
// meaning one line.
std::string documentNewline(std::string_view text) {
  if (text.find("\r\n") != std::string_view::npos) return "\r\n";
  return text.find('\n') != std::string_view::npos ? "\n" : "";
}

Layout layoutOf(std::string_view text, const Object& object) {
  // Uses a two-space unit and ": " as defaults. An empty object has no members to copy, so its
  // members go one unit deeper than the line of its brace.
  Layout layout{documentNewline(text), "", "  ", ": "};
  const auto outer = lineIndent(text, object.text.begin);
  if (object.members.empty()) {
    layout.indent = outer + layout.unit;
    return layout;
  }
  const auto& first = object.members.front();
  auto lead = text.substr(object.text.begin + 1, first.keyText.begin - object.text.begin - 1);
  auto colon = text.substr(first.keyText.end, first.value.begin - first.keyText.end);
  // The file's own colon spacing, such as " : ", is copied unless it spans lines.
  if (colon.find('\n') == std::string_view::npos) layout.colon = colon;
  auto lastBreak = lead.rfind('\n');
  // No break before the first key means this object sits on one line, even if the document has
  // line breaks elsewhere.
  if (lastBreak == std::string_view::npos) {
    layout.newline.clear();
    return layout;
  }
  layout.newline = lastBreak > 0 && lead[lastBreak - 1] == '\r' ? "\r\n" : "\n";
  layout.indent = std::string(lead.substr(lastBreak + 1));
  // The unit is the extra indentation beyond the brace's line: with an outer of "  " and members
  // at "      ", it is "    ". Otherwise the two-space default stays.
  if (layout.indent.size() > outer.size() && layout.indent.starts_with(outer)) {
    layout.unit = layout.indent.substr(outer.size());
  }
  return layout;
}

// `value` as prettyJSON writes it, re-indented for a member line that starts
// with `indent`, or on one line.
std::optional<std::string> render(const boost::json::value& value, const Layout& layout, std::string_view indent) {
  // Each two leading spaces of an output line count as one level, replaced by layout.unit.
  auto pretty = prettyJSON(value);
  if (!pretty) return std::nullopt;
  // Line feeds in prettyJSON's output are all layout: strings escape theirs.
  std::string out;
  std::string_view rest = *pretty;
  bool first = true;
  while (true) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    auto depth = line.find_first_not_of(' ');
    if (depth == std::string_view::npos) depth = line.size();
    line.remove_prefix(depth);
    // The first line gets no prefix because it continues the member's line after the key and
    // colon.
    if (!first) {
      if (layout.newline.empty()) {
        // On one line, braces hug their contents: {"a": 1}.
        if (!out.ends_with('{') && !out.ends_with('[') && !line.starts_with('}') && !line.starts_with(']')) {
          out += ' ';
        }
      } else {
        // For example, with indent "    " and unit "\t", a line at depth 2 becomes newline + "
        // " + "\t" + its text.
        out += layout.newline;
        out += indent;
        for (std::size_t level = 0; level < depth / 2; ++level) out += layout.unit;
      }
    }
    out += line;
    first = false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

std::optional<std::string> quotedKey(std::string_view key) {
  // A string value prints as its quoted, escaped JSON form, which is the key as written.
  auto quoted = prettyJSON(boost::json::value(key));
  if (!quoted) return std::nullopt;
  return std::move(*quoted);
}

void splice(std::string& text, JSONMembers::Span span, std::string_view with) {
  // Shifts every offset after span.end, so spans taken from the old text are stale afterwards.
  text.replace(span.begin, span.end - span.begin, with);
}

bool replaceValue(std::string& text, const Object& object, const Member& member, const boost::json::value& value) {
  auto layout = layoutOf(text, object);
  // Nested lines align with the line where this member's key starts.
  auto rendered = render(value, layout, lineIndent(text, member.keyText.begin));
  if (!rendered) return false;
  splice(text, member.value, *rendered);
  return true;
}

bool addMember(std::string& text, const Object& object, std::string_view key, const boost::json::value& value) {
  auto layout = layoutOf(text, object);
  auto quoted = quotedKey(key);
  auto rendered = render(value, layout, layout.indent);
  if (!quoted || !rendered) return false;
  auto member = *quoted + layout.colon + *rendered;
  const auto& members = object.members;
  if (!members.empty()) {
    // Set off as the last member is from the one before it, or the first from the brace.
    std::string separator;
    if (members.size() >= 2) {
      const auto& previous = members[members.size() - 2];
      // Copies the text between the last two members, such as ",\n    ", so the new member is set
      // off the same way.
      separator = text.substr(previous.value.end, members.back().keyText.begin - previous.value.end);
    } else {
      auto lead = text.substr(object.text.begin + 1, members.front().keyText.begin - object.text.begin - 1);
      // A file that spaces its colons spaces its commas too.
      separator = "," + std::string(lead.empty() && layout.colon.ends_with(' ') ? " " : lead);
    }
    // Inserted right after the last value, before any trailing white space and the closing brace.
    text.insert(members.back().value.end, separator + member);
    return true;
  }
  // The empty object is rewritten whole. The closing brace returns to the indentation of the line
  // holding "{".
  const auto close = layout.newline.empty() ? "" : layout.newline + lineIndent(text, object.text.begin);
  const auto open = layout.newline.empty() ? "" : layout.newline + layout.indent;
  splice(text, object.text, "{" + open + member + close + "}");
  return true;
}

// Takes the member out with the comma and white space that set it off, so
// the others keep theirs.
void removeMember(std::string& text, const Object& object, std::size_t index) {
  const auto& members = object.members;
  // Removing the only member clears everything between the braces, white space included, leaving
  // "{}".
  if (members.size() == 1) {
    splice(text, {object.text.begin + 1, object.text.end - 1}, "");
  } else if (index + 1 < members.size()) {
    // Takes the member from its key up to the next key, so its trailing comma and white space
    // leave with it.
    splice(text, {members[index].keyText.begin, members[index + 1].keyText.begin}, "");
  } else {
    // For the last member, the span starts at the previous value's end, so the comma before it
    // goes too.
    splice(text, {members[index - 1].value.end, members[index].value.end}, "");
  }
}

std::optional<std::size_t> firstMember(const Object& object, std::string_view key) {
  for (std::size_t i = 0; i < object.members.size(); ++i) {
    if (object.members[i].key == key) return i;
  }
  return std::nullopt;
}

std::size_t count(const Object& object, std::string_view key) {
  std::size_t found = 0;
  for (const auto& member : object.members) found += member.key == key;
  return found;
}

// Keeps the file unchanged and tells the user how to proceed; `why` names the reason.
DecodeError cannotAdd(std::string_view why) {
  return DecodeError{DecodeErrorKind::corruptedData, "",
                     "The configuration file is not a JSON object (" + std::string(why) +
                         "), so the server cannot be added without losing its content; "
                         "correct the file or move it aside, then try again"};
}

// ---- TOML ----

bool isServerKey(const std::vector<std::string>& path, std::string_view key) {
  // Also matches deeper paths such as mcp_servers.NAME.env, so subtables and dotted keys under the
  // server count.
  return path.size() >= 2 && path[0] == "mcp_servers" && path[1] == key;
}

std::string codexBlock(const MCPServerSpec& spec) {
  // All tables of the block hang under this one table name.
  auto table = "mcp_servers." + TOMLText::key(spec.key);
  std::string block = "[" + table + "]\n";
  block += "command = " + TOMLText::quoted(spec.command) + "\n";
  block += "args = [";
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    if (i > 0) block += ", ";
    block += TOMLText::quoted(spec.args[i]);
  }
  block += "]";
  // The env table is written only when there are variables, set off by a blank line.
  if (!spec.env.empty()) {
    block += "\n\n[" + table + ".env]";
    // std::map orders the names by bytes, the ordinal order.
    for (const auto& [name, value] : spec.env) {
      block += "\n" + TOMLText::key(name) + " = " + TOMLText::quoted(value);
    }
  }
  return block;
}

// The lines of `from` without those that define the server; `from` is TOML.
std::string withoutServerLines(std::string_view key, std::string_view from) {
  // lastKept starts past the end, meaning nothing kept yet, which keeps the trailing check below
  // false.
  auto lines = TOMLText::lines(from);
  std::string text;
  bool skipTable = false;
  bool skipValue = false;
  bool first = true;
  std::vector<std::string> table;
  std::size_t lastKept = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    // Every header ends the skipped run, or starts it when it is the server's.
    if (line.isHeader) {
      // Each header resets skipping, and it skips its whole table when it is the server's or one
      // of its subtables.
      table = line.tableKey;
      skipTable = isServerKey(table, key);
      skipValue = false;
    } else if (!line.continuesValue) {
      auto path = table;
      path.insert(path.end(), line.key.begin(), line.key.end());
      skipValue = isServerKey(path, key);
    }
    if (skipTable || skipValue) continue;
    if (!first) text.push_back('\n');
    first = false;
    text += line.text;
    lastKept = i;
  }
  // The line feed of a CRLF line may have gone with the skipped run; a lone
  // carriage return left at the end is not valid TOML.
  if (lastKept + 1 < lines.size() && text.ends_with('\r')) text.pop_back();
  return text;
}

DecodeError serversNotEditable() {
  // Returned when the rewritten text still does not hold the server as its own table.
  return DecodeError{DecodeErrorKind::wrongKind, "",
                     "mcp_servers is an inline table or an array of tables, which take no [mcp_servers.NAME] table"};
}

}  // namespace

MCPRegistrationStatus claudeJSONStatus(const MCPServerSpec& spec, std::optional<std::string_view> in) {
  using enum MCPRegistrationStatus;
  // A missing file, or one that is not a strict JSON object, has no registration.
  if (!in || !isJSONObject(*in)) return notInstalled;
  auto root = JSONMembers::objectAt(*in, JSONMembers::rootStart(*in));
  auto servers = root ? memberObject(*in, *root, kServers) : std::nullopt;
  // Takes the last entry of that name, the one a JSON reader would keep.
  const auto* entry = servers ? JSONMembers::lastMember(*servers, spec.key) : nullptr;
  if (!entry) return notInstalled;
  // Parses only the entry's own text to read its command and env.
  auto value = parseJSON(in->substr(entry->value.begin, entry->value.end - entry->value.begin));
  if (!value || !value->is_object()) return notInstalled;
  return entryStatus(spec, value->get_object());
}

Expected<std::string, DecodeError> claudeJSONInstalling(const MCPServerSpec& spec,
                                                        std::optional<std::string_view> into) {
  const boost::json::value entry = entryObject(spec);
  // With no file, or only white space, a new document is written holding just this server.
  if (!into || onlyWhiteSpace(*into)) {
    boost::json::object servers;
    servers[spec.key] = entry;
    auto text = prettyJSON(boost::json::object{{kServers, std::move(servers)}});
    if (!text) return DecodeError{DecodeErrorKind::corruptedData, "", text.error().description};
    return std::move(*text);
  }
  // Text that is not a strict JSON object is refused rather than overwritten.
  if (auto parsed = parseJSON(*into); !parsed || !parsed->is_object()) {
    return cannotAdd(parsed ? "its top level is not an object" : parsed.error().description);
  }

  std::string text(*into);
  // Spans are found again on each pass from the current text. Only duplicate removal loops; every
  // other branch makes one edit and returns.
  while (true) {
    auto root = JSONMembers::objectAt(text, JSONMembers::rootStart(text));
    if (!root) return cannotAdd("its members cannot be told apart");
    const auto* servers = JSONMembers::lastMember(*root, kServers);
    bool done = false;
    if (!servers) {
      // With no mcpServers member, one holding just this entry is added at the end of the root.
      done = addMember(text, *root, kServers, boost::json::object{{spec.key, entry}});
    } else if (auto object = JSONMembers::objectAt(text, servers->value.begin); !object) {
      // Servers of another kind give way to an object.
      done = replaceValue(text, *root, *servers, boost::json::object{{spec.key, entry}});
    } else if (count(*object, spec.key) > 1) {
      // Removes the first copy and loops, so three copies take two passes before the one left is
      // replaced.
      removeMember(text, *object, *firstMember(*object, spec.key));
      continue;
    } else if (const auto* old = JSONMembers::lastMember(*object, spec.key)) {
      done = replaceValue(text, *object, *old, entry);
    } else {
      done = addMember(text, *object, spec.key, entry);
    }
    if (!done) return cannotAdd("the entry has no JSON form");
    return text;
  }
}

// Gives none when the text is not a JSON object or has no mcpServers object. Otherwise it removes
// each member named `key` one per pass, since each removal shifts offsets, and returns the text
// even when nothing matched.
std::optional<std::string> claudeJSONUninstalling(std::string_view key, std::string_view from) {
  if (!isJSONObject(from)) return std::nullopt;
  std::string text(from);
  bool first = true;
  while (true) {
    auto root = JSONMembers::objectAt(text, JSONMembers::rootStart(text));
    auto servers = root ? memberObject(text, *root, kServers) : std::nullopt;
    if (!servers) {
      // Only the first pass can find no servers object, because removing members never removes
      // that object.
      if (first) return std::nullopt;
      return text;
    }
    first = false;
    auto index = firstMember(*servers, key);
    if (!index) return text;
    removeMember(text, *servers, *index);
  }
}

// A read error and a missing entry both count as notInstalled. An entry that is not a table, or
// whose command or token differ, needs an update.
MCPRegistrationStatus codexTOMLStatus(const MCPServerSpec& spec, std::string_view in) {
  using enum MCPRegistrationStatus;
  auto entry = TOMLDocument::serverEntry(in, spec.key);
  if (!entry || !*entry) return notInstalled;
  const auto& found = **entry;
  return found.isTable && isCurrent(spec, found.command, found.env) ? installed : needsUpdate;
}

Expected<std::string, DecodeError> codexTOMLInstalling(const MCPServerSpec& spec, std::string_view into) {
  // Every existing definition is removed first, so the appended block is the only one.
  auto rest = codexTOMLRemoving(spec.key, into);
  if (!rest) return rest.error();
  auto kept = TOMLText::trimmed(*rest, true);
  std::string text;
  if (!kept.empty()) {
    text = kept;
    text += "\n\n";
  }
  text += codexBlock(spec);
  text += "\n";
  // Reads the result back. If the new table is not seen as a current registration, the edit is
  // refused with the inline-table or array-of-tables error.
  if (codexTOMLStatus(spec, text) != MCPRegistrationStatus::installed) return serversNotEditable();
  return text;
}

Expected<std::string, DecodeError> codexTOMLRemoving(std::string_view key, std::string_view from) {
  // TOML that cannot be read reports its own error before any edit.
  if (auto entry = TOMLDocument::serverEntry(from, key); !entry) return entry.error();
  auto text = withoutServerLines(key, from);
  auto left = TOMLDocument::serverEntry(text, key);
  // Refused when the result cannot be read or still holds the server, for example when it is
  // defined in a way the line filter does not remove.
  if (!left || *left) return serversNotEditable();
  return text;
}

}  // namespace dovel::MCPConfig
