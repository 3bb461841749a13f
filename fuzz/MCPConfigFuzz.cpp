// The agent configuration editors on any document. The first byte picks the
// form (even: JSON, odd: TOML) and the length of the server key taken from the
// bytes after it (when UTF-8); the rest is the document. Installing registers the server
// and is stable; removing takes it out again; neither loses what was there.

#include <boost/json/value.hpp>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/MCP/MCPConfig.hpp"
#include "DovelKit/MCP/TOMLText.hpp"
#include "FuzzCheck.hpp"

using namespace dovel;
using fuzz::check;
using Status = MCPRegistrationStatus;

namespace {

void checkJSON(const MCPServerSpec& spec, std::string_view document) {
  (void)MCPConfig::claudeJSONStatus(spec, document);
  auto installed = MCPConfig::claudeJSONInstalling(spec, document);
  if (!installed) {
    check(!parseJSON(document) || !parseJSON(document)->is_object(), "a JSON object takes the server");
    return;
  }
  check(bool(parseJSON(*installed)), "the installed document is JSON");
  check(MCPConfig::claudeJSONStatus(spec, *installed) == Status::installed, "installing registers");
  auto again = MCPConfig::claudeJSONInstalling(spec, *installed);
  check(again && *again == *installed, "installing twice gives the same document");
  auto removed = MCPConfig::claudeJSONUninstalling(spec.key, *installed);
  check(bool(removed), "an installed server can be removed");
  check(MCPConfig::claudeJSONStatus(spec, *removed) == Status::notInstalled, "removing unregisters");
}

bool holdsServerHeader(std::string_view text, std::string_view key) {
  for (const auto& line : TOMLText::lines(text)) {
    if (line.tableKey.size() >= 2 && line.tableKey[0] == "mcp_servers" && line.tableKey[1] == key) {
      return true;
    }
  }
  return false;
}

void checkTOML(const MCPServerSpec& spec, std::string_view document) {
  (void)MCPConfig::codexTOMLStatus(spec, document);
  auto installed = MCPConfig::codexTOMLInstalling(spec, document);
  // Text that is not TOML, or servers that take no table: nothing is written.
  if (!installed) return;
  check(MCPConfig::codexTOMLStatus(spec, *installed) == Status::installed, "installing registers");
  check(holdsServerHeader(*installed, spec.key), "the installed table reads as a header");
  auto again = MCPConfig::codexTOMLInstalling(spec, *installed);
  check(again && *again == *installed, "installing twice gives the same text");
  auto removed = MCPConfig::codexTOMLRemoving(spec.key, *installed);
  check(removed && MCPConfig::codexTOMLStatus(spec, *removed) == Status::notInstalled, "removing takes the entry out");
  check(removed && !holdsServerHeader(*removed, spec.key), "removing takes every table of the server out");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto text = fuzz::text(data + 1, size - 1);
  std::size_t keyLength = std::min<std::size_t>(data[0] >> 1 & 0x0f, text.size());
  MCPServerSpec spec;
  // The key is the application's own choice: any UTF-8 text, to try the quoting.
  auto key = text.substr(0, keyLength);
  spec.key = keyLength > 0 && fuzz::isUTF8(key) ? std::string(key) : "dovel";
  spec.command = "/usr/lib/dovel/dovel-mcp";
  spec.args = {"--stdio"};
  spec.env = {{"DOVEL_TOKEN", "0123abcd"}, {"DOVEL_PORT", "7000"}};
  auto document = text.substr(keyLength);
  if (data[0] % 2 == 0)
    checkJSON(spec, document);
  else
    checkTOML(spec, document);
  return 0;
}
