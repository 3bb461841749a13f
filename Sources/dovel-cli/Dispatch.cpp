#include "dovel-cli/Dispatch.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "DovelKit/Net/URLTarget.hpp"
#include "dovel-cli/CommandHelp.hpp"
#include "dovel-cli/Commands.hpp"
#include "dovel-cli/Console.hpp"
#include "dovel-cli/OptionValues.hpp"
#include "dovel-cli/ShellWord.hpp"
#include "dovel-cli/TokenFile.hpp"
#include "dovel-cli/UsageText.hpp"

namespace dovel {
namespace {

constexpr std::string_view defaultBaseURL = "http://127.0.0.1:8444";

// Options every command that talks to the hub reads.
constexpr std::string_view hubOptions = "token url";

std::string baseURLText(const ParsedArgs& globals) {
  if (auto url = globals.options.find("url"); url != globals.options.end()) return url->second;
  if (const char* variable = std::getenv("DOVEL_URL")) return variable;
  return std::string(defaultBaseURL);
}

int usage() {
  printVerbatim(usageText(tokenPathText()));
  return 0;
}

// Each space-separated word of `list`.
std::vector<std::string_view> words(std::string_view list) {
  std::vector<std::string_view> found;
  while (!list.empty()) {
    auto space = list.find(' ');
    found.push_back(list.substr(0, space));
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return found;
}

// Whether `word` is one of the space-separated words of `list`.
bool listed(std::string_view list, std::string_view word) {
  auto all = words(list);
  return std::find(all.begin(), all.end(), word) != all.end();
}

bool isHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// The arguments before "--", after which none is an option.
std::vector<std::string> optionPart(const std::vector<std::string>& arguments) {
  return {arguments.begin(), std::find(arguments.begin(), arguments.end(), "--")};
}

// "--help" or "-h" among `rest` before "--", where it is not an option's
// value ("--note -h" is a note).
std::optional<std::string> helpAsked(const std::vector<std::string>& rest) {
  const auto parsed = parseArgs(optionPart(rest), optionValueKeys());
  if (parsed.flags.contains("help")) return "--help";
  if (std::find(parsed.positional.begin(), parsed.positional.end(), "-h") != parsed.positional.end()) return "-h";
  return std::nullopt;
}

struct Command {
  std::string_view word;  // as typed after `dovel`, "db put" for a db sub-command
  std::size_t arguments;  // positional arguments it takes
  std::string_view missing;
  std::string_view options;  // value options it reads besides the global ones
  std::string_view flags;
  int (*run)(const Invocation&);
};

// The db sub-commands count their arguments after the sub-command word.
const Command dbCommands[] = {
    {"db put", 3, "db put needs <id|name> <collection> <json | @file | ->", "record", "", runDbPut},
    {"db get", 2, "db get needs <id|name> <collection>", "limit since order", "", runDbGet},
    {"db delete", 2, "db delete needs <id|name> <collection> [--record ID]", "record", "", runDbDelete},
};

const Command* dbCommand(const std::string& sub) {
  for (const auto& entry : dbCommands) {
    if (entry.word.substr(3) == sub) return &entry;
  }
  return nullptr;
}

// The commands that need the write token, in the order they are matched.
const Command tokenCommands[] = {
    {"list", 0, "", "", "", runList},
    {"publish", 1, "publish needs <file.html>", "name icon refresh", "", runPublish},
    {"update", 2, "update needs <id|name> <file.html>", "icon refresh note", "", runUpdate},
    {"watch", 1, "watch needs <file.html>", "name icon refresh", "", nullptr},
    {"data", 2, "data needs <id|name> <json | @file | ->", "", "", runData},
    {"active", 1, "active needs <id|name>", "", "", runActive},
    {"delete", 1, "delete needs <id|name>", "", "", runDelete},
    {"endpoint", 1, "endpoint needs <id|name>", "", "", runEndpoint},
    {"db", 1, "db needs <get|put|delete> <id|name> <collection> …", "", "", nullptr},
    {"icon", 2, "icon needs <id|name> <SPEC>", "", "", runIcon},
    {"versions", 1, "versions needs <id|name>", "", "", runVersions},
    {"set-version", 2, "set-version needs <id|name> <version>", "", "", runSetVersion},
    {"status", 0, "", "", "", runStatus},
};

// `new` needs no hub; it runs apart from the others.
const Command newCommand{"new", 1, "new needs <name>", "out", "force", nullptr};

const Command* findCommand(const std::string& word) {
  if (word == newCommand.word) return &newCommand;
  for (const auto& entry : tokenCommands) {
    if (entry.word == word) return &entry;
  }
  return nullptr;
}

// Whether `command` reads the option or flag `key`.
bool takes(const Command& command, std::string_view key) {
  if (command.word == "db") {
    return std::any_of(std::begin(dbCommands), std::end(dbCommands), [&](const auto& sub) { return takes(sub, key); });
  }
  return listed(command.options, key) || listed(command.flags, key) ||
         (command.word != newCommand.word && listed(hubOptions, key));
}

// The placeholder of each positional argument, in order, as the command's
// `missing` line writes them ("<id|name>", "<file.html>").
std::vector<std::string_view> placeholders(const Command& command) {
  std::vector<std::string_view> found;
  std::string_view rest = command.missing;
  for (auto open = rest.find('<'); open != std::string_view::npos; open = rest.find('<')) {
    auto close = rest.find('>', open);
    if (close == std::string_view::npos) break;
    found.push_back(rest.substr(open, close - open + 1));
    rest.remove_prefix(close + 1);
  }
  return found;
}

// The usage of `command`, with what its arguments and options mean; "db"
// shows all three of its sub-commands.
std::string helpFor(const Command& command) {
  std::vector<const Command*> each{&command};
  if (command.word == "db") {
    each.clear();
    for (const auto& sub : dbCommands) each.push_back(&sub);
  }
  std::vector<std::string_view> options;
  for (const auto* shown : each) {
    for (auto list : {shown->options, shown->flags}) {
      for (auto key : words(list)) options.push_back(key);
    }
  }
  if (command.word != newCommand.word) {
    for (auto key : words(hubOptions)) options.push_back(key);
  }
  return commandHelp(command.word, options);
}

// `dovel help`, with nothing after it or a command's words ("delete", "db get").
int help(const std::vector<std::string>& asked) {
  if (asked.empty() || (asked.size() == 1 && (isHelp(asked.front()) || asked.front() == "help"))) return usage();
  const Command* command = findCommand(asked.front());
  if (command && command->word == "db" && asked.size() == 2) {
    command = dbCommand(asked[1]);
  } else if (asked.size() > 1) {
    command = nullptr;
  }
  if (!command) {
    std::string words;
    for (const auto& word : asked) words += (words.empty() ? "" : " ") + word;
    return die("no command " + shellWord(words) + " — run `dovel help` for the list");
  }
  printVerbatim(helpFor(*command));
  return 0;
}

// `help` ("--help" or "-h") among the arguments after `entry`'s word: alone
// after the command's words ("dovel delete --help", "dovel db get -h") it
// asks for the usage; among other arguments it is a slip, and the command
// is not run, neither with them nor as if the request were a name.
int commandHelpAsked(const Command& entry, const std::string& help, std::vector<std::string> rest,
                     const ParsedArgs& globals) {
  const Command* shown = &entry;
  if (entry.word == "db" && !globals.positional.empty()) {
    if (const auto* sub = dbCommand(globals.positional.front())) {
      shown = sub;
      rest.erase(std::find(rest.begin(), rest.end(), globals.positional.front()));
    }
  }
  if (rest.size() == 1) {
    printVerbatim(helpFor(*shown));
    return 0;
  }
  static_cast<void>(die(help + " goes alone after the command word; with other arguments nothing is done — a name or " +
                        "value that reads " + help + " goes after --, as in `dovel delete -- " + help + "`"));
  noteVerbatim(helpFor(*shown));
  return kUsageErrorStatus;
}

// Why a positional argument the hub would read as text cannot be sent; a
// file's path, or "@file" and "-" for JSON, are the system's bytes.
std::optional<std::string> notUTF8Positional(std::string_view placeholder, std::string_view value) {
  if (placeholder == "<file.html>") return std::nullopt;
  if (placeholder.starts_with("<json") && (value.starts_with("@") || value == "-")) return std::nullopt;
  if (placeholder == "<SPEC>" && value.starts_with("png:")) return std::nullopt;
  // A listed name holding a NUL pastes back with it written as the listing writes it.
  if (placeholder == "<id|name>") return notUTF8Refusal(placeholder, wordAsName(value));
  return notUTF8Refusal(placeholder, value);
}

// Why the arguments after the command word do not fit `command`; nothing
// when they do. `skipped` positional arguments (the db sub-command word)
// are not counted.
std::optional<std::string> misfit(const Command& command, const std::vector<std::string>& rest,
                                  const ParsedArgs& parsed, std::size_t skipped) {
  auto help = " — run `dovel " + std::string(command.word) + " --help`";
  for (const auto& argument : optionPart(rest)) {
    if (!argument.starts_with("--")) continue;
    auto equals = argument.find('=');
    auto key = std::string_view(argument).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    bool option = takes(command, key);
    if (listed(command.flags, key)) {
      if (equals != std::string::npos) return shellWord("--" + std::string(key)) + " takes no value" + help;
    } else if (!option) {
      // "--id 2" is how many would write a record id.
      if (key == "id" && listed(command.options, "record")) {
        return "unknown option --id (a record id goes in --record)" + help;
      }
      return "unknown option " + shellWord("--" + std::string(key)) + help;
    } else if (equals == std::string::npos && parsed.flags.contains(std::string(key))) {
      return "--" + std::string(key) + " needs a value (--" + std::string(key) + " VALUE or --" + std::string(key) +
             "=VALUE)";
    } else if (parsed.repeated.contains(std::string(key))) {
      return "--" + std::string(key) + " is given more than once — give it once";
    } else if (auto bad = badOptionValue(key, parsed.options.at(std::string(key)))) {
      return *bad;
    }
  }
  auto count = parsed.positional.size() - skipped;
  if (count < command.arguments) return std::string(command.missing);
  if (count > command.arguments) {
    return "unexpected argument " + shellWord(parsed.positional[skipped + command.arguments]) + help;
  }
  const auto named = placeholders(command);
  for (std::size_t index = 0; index < command.arguments && index < named.size(); ++index) {
    if (auto refused = notUTF8Positional(named[index], parsed.positional[skipped + index])) return refused;
  }
  return std::nullopt;
}

// A command word that is an option: options follow the command word, and
// only one that a command reads is shown there.
int optionBeforeCommand(const std::string& option, const std::vector<std::string>& rest) {
  auto key = option.substr(0, option.find('='));
  auto name = std::string_view(key).substr(2);
  auto wrongPlace = [&](const std::string& example) {
    return die("unknown command " + shellWord(option) + " — options follow the command word (`" + example +
               "`); run `dovel help`");
  };
  auto unread = [&](const std::string& why) {
    return die("unknown command " + shellWord(option) + " — the command word comes first, and " + why +
               "; run `dovel help`");
  };
  bool anyTakes = takes(newCommand, name) || std::any_of(std::begin(tokenCommands), std::end(tokenCommands),
                                                         [&](const auto& command) { return takes(command, name); });
  if (!anyTakes) return unread("no command takes " + key);
  for (const auto& argument : rest) {
    const auto* command = findCommand(argument);
    if (!command) continue;
    if (takes(*command, name)) return wrongPlace("dovel " + argument + " " + key + " …");
    return unread("`dovel " + argument + "` takes no " + key);
  }
  return wrongPlace("dovel <command> " + key + " …");
}

}  // namespace

const std::set<std::string>& optionValueKeys() {
  // "note" takes a value too: the usage text shows "--note TEXT".
  static const std::set<std::string> keys{"token", "url",   "name",  "icon",   "refresh", "out",
                                          "limit", "since", "order", "record", "note"};
  return keys;
}

int runDovel(const std::vector<std::string>& arguments, const RunSettings& settings) {
  if (arguments.empty()) return usage();
  const auto& command = arguments.front();
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  auto globals = parseArgs(rest, optionValueKeys());

  // The usage and `new` need no hub: neither the URL nor the token is looked at.
  if (command == "help" || isHelp(command)) return help(rest);
  const auto* entry = findCommand(command);
  if (!entry) {
    if (command.starts_with("--")) return optionBeforeCommand(command, rest);
    return die("unknown command " + shellWord(command) + " — run `dovel help`");
  }
  if (auto asked = helpAsked(rest)) return commandHelpAsked(*entry, *asked, rest, globals);
  if (entry == &newCommand) {
    if (auto wrong = misfit(newCommand, rest, globals, 0)) return die(*wrong);
    return runNew(globals);
  }

  auto base = baseURLText(globals);
  if (!hubBaseURL(base)) {
    return die("invalid URL " + shellWord(base) + " — " + std::string(kHubBaseURLRule));
  }
  std::optional<std::string> tokenOption;
  if (auto found = globals.options.find("token"); found != globals.options.end()) tokenOption = found->second;
  auto token = resolveToken(tokenOption);
  if (!token) return die(token.error().description);
  if (token->empty()) {
    return die("no write token — is the Dovel app running? (looked at DOVEL_TOKEN and " + tokenPathText() + ")");
  }
  Invocation invocation{std::move(globals), *token, DovelClient(base, std::nullopt, *token, nullptr)};

  std::size_t skipped = 0;
  if (entry->word == "db") {
    if (invocation.positionalCount() < 1) return die(entry->missing);
    const auto& sub = invocation.positional(0);
    entry = dbCommand(sub);
    if (!entry) return die("unknown db subcommand " + shellWord(sub) + " — use get|put|delete");
    skipped = 1;
  }
  // Every argument is checked before anything is read or sent: a slip must
  // not run a command with less than the user meant.
  if (auto wrong = misfit(*entry, rest, invocation.globals, skipped)) return die(*wrong);
  if (entry->word == "watch") return runWatch(invocation, settings.watchInterval);
  return entry->run(invocation);
}

}  // namespace dovel
