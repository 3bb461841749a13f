#include "dovel-cli/Dispatch.hpp"

#include <cstdlib>
#include <set>

#include "DovelKit/Net/URLTarget.hpp"
#include "dovel-cli/Commands.hpp"
#include "dovel-cli/Console.hpp"
#include "dovel-cli/TokenFile.hpp"
#include "dovel-cli/UsageText.hpp"

namespace dovel {
namespace {

constexpr std::string_view defaultBaseURL = "http://127.0.0.1:8444";

std::string baseURLText(const ParsedArgs& globals) {
  if (auto url = globals.options.find("url"); url != globals.options.end()) return url->second;
  if (const char* variable = std::getenv("DOVEL_URL")) return variable;
  return std::string(defaultBaseURL);
}

int usage() {
  printResult(usageText(tokenPathText()));
  return 0;
}

struct Command {
  std::string_view word;
  std::size_t arguments;  // positional arguments it needs at least
  std::string_view missing;
  int (*run)(const Invocation&);
};

// The db sub-commands count their arguments after the sub-command word.
const Command dbCommands[] = {
    {"put", 3, "db put needs <id|name> <collection> <json | @file | ->", runDbPut},
    {"get", 2, "db get needs <id|name> <collection>", runDbGet},
    {"delete", 2, "db delete needs <id|name> <collection> [--record ID]", runDbDelete},
};

int dispatchDb(const Invocation& invocation) {
  if (invocation.positionalCount() < 1) return die("db needs <get|put|delete> <id|name> <collection> …");
  const auto& sub = invocation.positional(0);
  for (const auto& entry : dbCommands) {
    if (sub != entry.word) continue;
    if (invocation.positionalCount() - 1 < entry.arguments) return die(entry.missing);
    return entry.run(invocation);
  }
  return die("unknown db subcommand '" + sub + "' — use get|put|delete");
}

// The commands that need the write token, in the order they are matched.
const Command tokenCommands[] = {
    {"publish", 1, "publish needs <file.html>", runPublish},
    {"update", 2, "update needs <id|name> <file.html>", runUpdate},
    {"watch", 1, "watch needs <file.html>", nullptr},
    {"data", 2, "data needs <id|name> <json | @file | ->", runData},
    {"active", 1, "active needs <id|name>", runActive},
    {"delete", 1, "delete needs <id|name>", runDelete},
    {"endpoint", 1, "endpoint needs <id|name>", runEndpoint},
    {"db", 0, "", dispatchDb},
    {"icon", 2, "icon needs <id|name> <SPEC>", runIcon},
    {"versions", 1, "versions needs <id|name>", runVersions},
    {"set-version", 2, "set-version needs <id|name> <version>", runSetVersion},
    {"status", 0, "", runStatus},
};

}  // namespace

const std::set<std::string>& optionValueKeys() {
  // "note" takes a value too: the usage text shows "--note TEXT".
  static const std::set<std::string> keys{"token", "url",   "name",  "icon",  "refresh", "id",
                                          "out",   "limit", "since", "order", "record",  "note"};
  return keys;
}

int runDovel(const std::vector<std::string>& arguments, const RunSettings& settings) {
  if (arguments.empty()) return usage();
  const auto& command = arguments.front();
  auto globals = parseArgs({arguments.begin() + 1, arguments.end()}, optionValueKeys());

  auto base = baseURLText(globals);
  // Only an http or https address with a host names a hub ("localhost:8444" has neither).
  if (!urlTarget(base, "http", "https")) return die("invalid URL '" + base + "'");
  std::optional<std::string> tokenOption;
  if (auto found = globals.options.find("token"); found != globals.options.end()) tokenOption = found->second;
  auto token = resolveToken(tokenOption);
  // A refused token is reported by the commands that send it, before any request.
  auto tokenText = token ? *token : std::string();
  Invocation invocation{std::move(globals), tokenText, DovelClient(base, std::nullopt, tokenText, nullptr)};

  if (command == "help" || command == "--help" || command == "-h") return usage();
  if (command == "new") {
    if (invocation.positionalCount() < 1) return die("new needs <name>");
    return runNew(invocation);
  }
  // list sends its request even without a token; the hub's 401 then explains.
  if (command == "list") return token ? runList(invocation) : die(token.error().description);
  for (const auto& entry : tokenCommands) {
    if (command != entry.word) continue;
    if (!token) return die(token.error().description);
    if (invocation.token.empty()) {
      return die("no write token — is the Dovel app running? (looked at DOVEL_TOKEN and " + tokenPathText() + ")");
    }
    if (invocation.positionalCount() < entry.arguments) return die(entry.missing);
    if (entry.word == "watch") return runWatch(invocation, settings.watchInterval);
    return entry.run(invocation);
  }
  return die("unknown command '" + command + "' — run `dovel help`");
}

}  // namespace dovel
