/*
 * Tests three MCPConfig functions over the text of the agent's JSON settings file.
 * claudeJSONStatus grades the named server entry against a spec, claudeJSONInstalling returns new
 * text with the entry written or an error, and claudeJSONUninstalling returns text without the
 * entry or nullopt. The tests chain them: each install result is graded again, installed a second
 * time to show it stays the same, and uninstalled to show the rest of the file survives. Results
 * are compared byte for byte and also after boost::json parsing, where keys() checks member order.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "AgentEntry.hpp"
#include "DovelKit/MCP/MCPConfig.hpp"

namespace dovel {
namespace {

using enum MCPRegistrationStatus;

// The spec names server "dovel" with a command, no arguments, and an environment holding a URL and
// a token.
const MCPServerSpec& kSpec = test::kAgentSpec;

// A realistic agent file: settings, projects, another server, an outdated entry.
constexpr std::string_view kOutdated = R"({
  "numStartups": 12,
  "theme": "dark",
  "tipsHistory": {"memory-command": 3},
  "projects": {"/home/ada/src/app": {"allowedTools": [], "history": [{"display": "café ☕"}]}},
  "mcpServers": {
    "other": {"type": "stdio", "command": "/usr/bin/other", "args": ["--x"], "env": {}},
    "dovel": {"type": "stdio", "command": "/old/dovel-mcp", "args": [],
              "env": {"DOVEL_TOKEN": "tok-old", "DOVEL_URL": "http://127.0.0.1:8444"},
              "timeout": 30}
  },
  "userID": "4f1c",
  "ratio": 0.25
}
)";

// The entry text is spliced in raw after another server, so cases can put malformed or non-object
// values there.
std::string withEntry(std::string_view entry) {
  return R"({"theme": "dark", "mcpServers": {"other": {"command": "/x"}, "dovel": )" + std::string(entry) + "}}";
}

struct StatusCase {
  const char* name;
  // nullopt stands for a missing file, unlike "" for an empty one.
  std::optional<std::string> text;
  MCPRegistrationStatus status;
};

// Anything that does not parse as a JSON object, or lacks an object mcpServers holding an object
// entry, is notInstalled. Once the entry is an object, it is needsUpdate unless its command is the
// spec's text and its token matches. Type, args and URL may differ. A non-string value beside the
// token, such as "PORT": 8444, also gives needsUpdate.
TEST(ClaudeJSON, StatusOfEachKindOfFile) {
  const StatusCase cases[] = {
      {"no file", std::nullopt, notInstalled},
      {"empty file", "", notInstalled},
      {"not JSON", "{\"mcpServers\": {,}", notInstalled},
      {"trailing comma", "{\"mcpServers\": {},}", notInstalled},
      {"top-level array", "[{\"mcpServers\": {}}]", notInstalled},
      {"no servers", "{\"theme\": \"dark\"}", notInstalled},
      {"servers not an object", "{\"mcpServers\": \"dovel\"}", notInstalled},
      {"other servers only", R"({"mcpServers": {"other": {"command": "/x"}}})", notInstalled},
      {"entry not an object", withEntry("\"dovel\""), notInstalled},
      {"outdated command and token", std::string(kOutdated), needsUpdate},
      {"current", withEntry(R"({"type": "stdio", "command": "/opt/dovel/dovel-mcp",
                               "args": [], "env": {"DOVEL_TOKEN": "tok-new",
                               "DOVEL_URL": "http://127.0.0.1:8444"}})"),
       installed},
      {"other args, type and URL", withEntry(R"({"type": "sse", "command": "/opt/dovel/dovel-mcp", "args": ["-v"],
                    "env": {"DOVEL_TOKEN": "tok-new", "DOVEL_URL": "http://127.0.0.1:1"}})"),
       installed},
      {"stale token", withEntry(R"({"command": "/opt/dovel/dovel-mcp",
                                    "env": {"DOVEL_TOKEN": "tok-old"}})"),
       needsUpdate},
      {"number beside the token", withEntry(R"({"command": "/opt/dovel/dovel-mcp",
                    "env": {"DOVEL_TOKEN": "tok-new", "PORT": 8444}})"),
       needsUpdate},
      {"command not text", withEntry(R"({"command": 1, "env": {"DOVEL_TOKEN": "tok-new"}})"), needsUpdate},
      {"no token", withEntry(R"({"command": "/opt/dovel/dovel-mcp"})"), needsUpdate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MCPConfig::claudeJSONStatus(kSpec, c.text), c.status) << c.name;
  }
  // With no token in the spec, an entry without one counts as matching whatever else its env
  // holds.
  MCPServerSpec withoutToken{"dovel", "/opt/dovel/dovel-mcp", {}, {}};
  EXPECT_EQ(MCPConfig::claudeJSONStatus(withoutToken, withEntry(R"({"command": "/opt/dovel/dovel-mcp",
                                                           "env": {"A": "b"}})")),
            installed);
}

// Writing from nothing gives two-space indents, the members in the order type, command, args, env,
// "/" escaped as "\/", and no final newline.
TEST(ClaudeJSON, InstallsIntoNoFileInTheIndentedLayout) {
  constexpr std::string_view expected = R"({
  "mcpServers": {
    "dovel": {
      "type": "stdio",
      "command": "\/opt\/dovel\/dovel-mcp",
      "args": [],
      "env": {
        "DOVEL_TOKEN": "tok-new",
        "DOVEL_URL": "http:\/\/127.0.0.1:8444"
      }
    }
  }
})";
  // A missing file and whitespace-only text are both treated as nothing to keep.
  for (std::optional<std::string_view> into :
       {std::optional<std::string_view>(), std::optional<std::string_view>(" \n")}) {
    auto text = MCPConfig::claudeJSONInstalling(kSpec, into);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, expected);
    EXPECT_EQ(MCPConfig::claudeJSONStatus(kSpec, *text), installed);
  }
}

// Object equality in boost::json does not look at member order, so the tests compare these key
// lists as well.
std::vector<std::string> keys(const boost::json::object& object) {
  std::vector<std::string> result;
  for (const auto& member : object) result.emplace_back(member.key());
  return result;
}

// Replacing an entry rewrites only that entry's value. Every byte before and after it comes back,
// including non-ASCII text, and the entry keeps its place after "other".
TEST(ClaudeJSON, InstallsOverAnOutdatedEntryKeepingEverythingElse) {
  auto text = MCPConfig::claudeJSONInstalling(kSpec, kOutdated);
  ASSERT_TRUE(text);
  EXPECT_EQ(MCPConfig::claudeJSONStatus(kSpec, *text), installed);
  EXPECT_NE(text->find("\"display\": \"café ☕\""), std::string::npos) << *text;
  // Only the entry's value changed: what stands before and after it is the file's own.
  const auto entryStart = kOutdated.find("{\"type\": \"stdio\", \"command\": \"/old");
  // The position just past the old entry's closing brace marks where the untouched tail starts.
  const auto entryEnd = kOutdated.find("\"timeout\": 30}") + std::string_view("\"timeout\": 30}").size();
  EXPECT_EQ(text->substr(0, entryStart), kOutdated.substr(0, entryStart));
  EXPECT_TRUE(text->ends_with(kOutdated.substr(entryEnd))) << *text;

  auto before = boost::json::parse(kOutdated).as_object();
  auto after = boost::json::parse(*text).as_object();
  EXPECT_EQ(keys(after), keys(before));  // the file's member order stays
  for (const auto& member : before) {
    if (member.key() != "mcpServers") {
      EXPECT_EQ(after.at(member.key()), member.value());
    }
  }
  const auto& servers = after.at("mcpServers").as_object();
  EXPECT_EQ(keys(servers), (std::vector<std::string>{"other", "dovel"}));
  EXPECT_EQ(servers.at("other"), before.at("mcpServers").at("other"));
  // Replaced whole: the old entry's extra member is gone.
  EXPECT_EQ(servers.at("dovel"), boost::json::parse(R"({"type": "stdio",
      "command": "/opt/dovel/dovel-mcp", "args": [],
      "env": {"DOVEL_TOKEN": "tok-new", "DOVEL_URL": "http://127.0.0.1:8444"}})"));

  // Installing over an installed file returns the same text, so repeated installs never drift.
  auto again = MCPConfig::claudeJSONInstalling(kSpec, *text);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *text);
}

// An mcpServers value that is not an object is replaced by an object holding only the entry; other
// members stay.
TEST(ClaudeJSON, InstallReplacesServersOfAnotherKind) {
  auto text = MCPConfig::claudeJSONInstalling(kSpec, R"({"mcpServers": "x", "theme": "dark"})");
  ASSERT_TRUE(text);
  auto after = boost::json::parse(*text).as_object();
  EXPECT_EQ(after.at("theme"), "dark");
  EXPECT_EQ(keys(after.at("mcpServers").as_object()), std::vector<std::string>{"dovel"});
}

// Text that parses loosely or carries what a rewrite would drop is refused rather than rewritten:
// a trailing comma, a comment, a non-object top level, or a number past double range (1e999). By
// contrast, claudeJSONStatus simply reports notInstalled for a trailing comma.
TEST(ClaudeJSON, InstallRefusesContentItWouldLose) {
  for (std::string_view into : {"{\"theme\": \"dark\",}", "// settings\n{}", "[1, 2]", "\"text\"", "{\"a\": 1e999}"}) {
    auto text = MCPConfig::claudeJSONInstalling(kSpec, into);
    ASSERT_FALSE(text) << into;
    EXPECT_NE(text.error().message().find("move it aside"), std::string::npos);
  }
}

TEST(ClaudeJSON, UninstallKeepsTheRest) {
  // A file in the writer's own layout comes back byte for byte.
  auto plain = MCPConfig::claudeJSONUninstalling("dovel", kOutdated);
  ASSERT_TRUE(plain);
  auto installed = MCPConfig::claudeJSONInstalling(kSpec, *plain);
  ASSERT_TRUE(installed);
  EXPECT_EQ(MCPConfig::claudeJSONUninstalling("dovel", *installed), *plain);

  auto after = boost::json::parse(*plain).as_object();
  auto before = boost::json::parse(kOutdated).as_object();
  before.at("mcpServers").as_object().erase("dovel");
  // Only the entry is gone: every other value and the member order match the original.
  EXPECT_EQ(after, before);
  EXPECT_EQ(keys(after), keys(before));
  EXPECT_EQ(MCPConfig::claudeJSONStatus(kSpec, *plain), notInstalled);
}

TEST(ClaudeJSON, UninstallEdgeCases) {
  // Removing the only server leaves an empty mcpServers object and keeps number text such as 1.50
  // unchanged.
  EXPECT_EQ(MCPConfig::claudeJSONUninstalling("dovel", R"({"mcpServers": {"dovel": {"command": "/x"}}, "n": 1.50})"),
            R"({"mcpServers": {}, "n": 1.50})");
  // Without the entry the document comes back as it was.
  EXPECT_EQ(MCPConfig::claudeJSONUninstalling("dovel", R"({"mcpServers":{"a":[]}})"), R"({"mcpServers":{"a":[]}})");
  // nullopt comes for text that is not an object and for an object without an object mcpServers,
  // while a valid mcpServers without the entry gives the text back.
  for (std::string_view from : {"", "not json", "[]", "{\"theme\": 1}", "{\"mcpServers\": []}"}) {
    EXPECT_EQ(MCPConfig::claudeJSONUninstalling("dovel", from), std::nullopt) << from;
  }
}

// Documents whose every byte outside the entry must come back: numbers no
// double holds, repeated keys, escapes, and each layout.
struct KeptCase {
  const char* name;
  std::string text;
  MCPRegistrationStatus status;
  // An empty installed string means the case is checked only for what it keeps, not for its exact
  // output.
  std::string installed;  // empty: only checked for what it keeps
};

TEST(ClaudeJSON, EditsKeepEveryByteOutsideTheEntry) {
  // The expected one-line form of the entry, used when the file itself is on one line.
  const std::string entry = R"({"type": "stdio", "command": "\/opt\/dovel\/dovel-mcp", "args": [], )"
                            R"("env": {"DOVEL_TOKEN": "tok-new", "DOVEL_URL": "http:\/\/127.0.0.1:8444"}})";
  const KeptCase cases[] = {
      {"numbers, repeats and escapes on one line",
       R"({"low": -9223372036854775809, "wide": 123456789012345678901234567890, "n": 1.50, "e": 1E2,)"
       R"( "dup": 1, "dup": 2, "s": "caf\u00e9 \/", "mcpServers": {"other": {"command": "/x"}}})",
       notInstalled,
       R"({"low": -9223372036854775809, "wide": 123456789012345678901234567890, "n": 1.50, "e": 1E2,)"
       R"( "dup": 1, "dup": 2, "s": "caf\u00e9 \/", "mcpServers": {"other": {"command": "/x"}, "dovel": )" +
           entry + "}}"},
      {"tabs and CRLF, entry in the middle",
       "{\r\n\t\"mcpServers\": {\r\n\t\t\"dovel\": {\"command\": \"/old\"},\r\n\t\t\"other\": {}\r\n\t},\r\n"
       "\t\"big\": 18446744073709551616\r\n}\r\n",
       needsUpdate,
       "{\r\n\t\"mcpServers\": {\r\n\t\t\"dovel\": {\r\n\t\t\t\"type\": \"stdio\",\r\n"
       "\t\t\t\"command\": \"\\/opt\\/dovel\\/dovel-mcp\",\r\n\t\t\t\"args\": [],\r\n\t\t\t\"env\": {\r\n"
       "\t\t\t\t\"DOVEL_TOKEN\": \"tok-new\",\r\n\t\t\t\t\"DOVEL_URL\": \"http:\\/\\/127.0.0.1:8444\"\r\n"
       "\t\t\t}\r\n\t\t},\r\n\t\t\"other\": {}\r\n\t},\r\n\t\"big\": 18446744073709551616\r\n}\r\n"},
      {"servers repeated: the last counts",
       "{\n  \"mcpServers\": {\"dovel\": {\"command\": \"/opt/dovel/dovel-mcp\"}},\n  \"mcpServers\": {}\n}\n",
       notInstalled, ""},
      {"entry repeated: one is left", "{\"mcpServers\": {\"dovel\": {\"command\": \"/a\"}, \"x\": 1e5, \"dovel\": 7}}",
       notInstalled, R"({"mcpServers": {"x": 1e5, "dovel": )" + entry + "}}"},
      {"no servers yet", "{\n    \"theme\": \"dark\"\n}", notInstalled,
       "{\n    \"theme\": \"dark\",\n    \"mcpServers\": {\n        \"dovel\": {\n            \"type\": \"stdio\",\n"
       "            \"command\": \"\\/opt\\/dovel\\/dovel-mcp\",\n            \"args\": [],\n"
       "            \"env\": {\n                \"DOVEL_TOKEN\": \"tok-new\",\n"
       "                \"DOVEL_URL\": \"http:\\/\\/127.0.0.1:8444\"\n            }\n        }\n    }\n}"},
      {"empty object", "{}", notInstalled, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MCPConfig::claudeJSONStatus(kSpec, c.text), c.status);
    auto text = MCPConfig::claudeJSONInstalling(kSpec, c.text);
    ASSERT_TRUE(text);
    // Cases whose exact output is not pinned skip only this comparison; every later check still
    // applies.
    if (!c.installed.empty()) {
      EXPECT_EQ(*text, c.installed);
    }
    EXPECT_TRUE(boost::json::parse(*text).is_object()) << *text;
    EXPECT_EQ(MCPConfig::claudeJSONStatus(kSpec, *text), installed);
    auto again = MCPConfig::claudeJSONInstalling(kSpec, *text);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *text);

    auto removed = MCPConfig::claudeJSONUninstalling("dovel", *text);
    ASSERT_TRUE(removed);
    EXPECT_EQ(MCPConfig::claudeJSONStatus(kSpec, *removed), notInstalled);
    // The byte-for-byte restore holds only when the input already had mcpServers and no entry.
    // Otherwise the install added an mcpServers object that removal leaves behind, as the "{}"
    // case would.
    if (c.status == notInstalled && c.text.find("\"dovel\"") == std::string::npos &&
        c.text.find("mcpServers") != std::string::npos) {
      EXPECT_EQ(*removed, c.text) << "removing what was added gives the file back";
    }
  }
}

}  // namespace
}  // namespace dovel
