/*
 * Tests MCPConfig's functions for the agent's TOML file. codexTOMLStatus grades the named server
 * entry, codexTOMLRemoving returns text without it or an error with a kind and a description, and
 * codexTOMLInstalling rewrites the file. An install removes the entry wherever and in whatever
 * form it stands, then appends kBlock at the end after a blank line. Each case is checked as text
 * and, through readTOML, as data, to show that nothing but the entry changed. Two parameterized
 * tables drive this: kCases pins the exact removal output, and kForms covers each TOML form an
 * entry can take.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>

#include "AgentEntry.hpp"
#include "DovelKit/MCP/MCPConfig.hpp"
#include "DovelKit/MCP/TOMLText.hpp"
#include "support/PythonTOML.hpp"

namespace dovel {
namespace {

using enum MCPRegistrationStatus;

const MCPServerSpec& kSpec = test::kAgentSpec;

// The block an install appends for kSpec; the file then ends with a newline after it.
constexpr std::string_view kBlock =
    "[mcp_servers.dovel]\n"
    "command = \"/opt/dovel/dovel-mcp\"\n"
    "args = []\n"
    "\n"
    "[mcp_servers.dovel.env]\n"
    "DOVEL_TOKEN = \"tok-new\"\n"
    "DOVEL_URL = \"http://127.0.0.1:8444\"";

using test::readTOML;

// What removal leaves, or a mark for an error.
std::string removing(std::string_view key, std::string_view text) {
  auto result = MCPConfig::codexTOMLRemoving(key, text);
  // Folding errors into the returned string lets EXPECT_EQ print the error description when a case
  // fails.
  return result ? *result : "<error: " + result.error().description + ">";
}

std::string installing(const MCPServerSpec& spec, std::string_view text) {
  auto result = MCPConfig::codexTOMLInstalling(spec, text);
  return result ? *result : "<error: " + result.error().description + ">";
}

struct TOMLCase {
  const char* name;
  std::string text;
  MCPRegistrationStatus status;
  // Compared byte for byte with removal's result.
  std::string withoutServer;  // what removal leaves, byte for byte
};

// Removal keeps comments, CRLF line ends and a missing final newline. It takes the entry's env
// sub-table and the blank lines before the entry along with it. It recognizes headers that are
// quoted, spaced, tabbed or commented, and it ignores header-like text inside multi-line strings
// and nested arrays. "dovel-dev" and "[[hooks]]" are left alone.
const TOMLCase kCases[] = {
    {"empty", "", notInstalled, ""},
    {"other server, comments, no final newline",
     "# Codex settings\n"
     "model = \"o4-mini\"  # default\n"
     "\n"
     "[mcp_servers.other]\n"
     "command = \"/usr/bin/other\"\n"
     "args = [\"--x\"]",
     notInstalled,
     "# Codex settings\n"
     "model = \"o4-mini\"  # default\n"
     "\n"
     "[mcp_servers.other]\n"
     "command = \"/usr/bin/other\"\n"
     "args = [\"--x\"]"},
    {"outdated entry between other tables",
     "model = \"o4-mini\"\n"
     "\n"
     "[mcp_servers.dovel]\n"
     "command = \"/old/dovel-mcp\"\n"
     "args = []\n"
     "\n"
     "[mcp_servers.dovel.env]\n"
     "DOVEL_TOKEN = \"tok-old\"\n"
     "DOVEL_URL = \"http://127.0.0.1:8444\"\n"
     "\n"
     "[profiles.work]\n"
     "model = \"gpt\"\n",
     needsUpdate,
     "model = \"o4-mini\"\n"
     "\n"
     "[profiles.work]\n"
     "model = \"gpt\"\n"},
    {"stale token only",
     "[mcp_servers.dovel]\n"
     "command = \"/opt/dovel/dovel-mcp\"\n"
     "[mcp_servers.dovel.env]\n"
     "DOVEL_TOKEN = \"tok-old\"\n",
     needsUpdate, ""},
    {"current entry last, other URL and arguments",
     "model = \"o4-mini\"\n"
     "\n"
     "[mcp_servers.dovel]\n"
     "command = \"/opt/dovel/dovel-mcp\"\n"
     "args = [\"--verbose\"]\n"
     "\n"
     "[mcp_servers.dovel.env]\n"
     "DOVEL_TOKEN = \"tok-new\"\n"
     "DOVEL_URL = \"http://127.0.0.1:9999\"\n",
     installed, "model = \"o4-mini\"\n"},
    {"Windows line ends, entry before another table",
     "model = \"x\"\r\n"
     "\r\n"
     "[mcp_servers.dovel]\r\n"
     "command = \"/opt/dovel/dovel-mcp\"\r\n"
     "args = []\r\n"
     "\r\n"
     "[mcp_servers.dovel.env]\r\n"
     "DOVEL_TOKEN = \"tok-new\"\r\n"
     "\r\n"
     "[tui]\r\n"
     "notifications = true\r\n",
     installed,
     "model = \"x\"\r\n"
     "\r\n"
     "[tui]\r\n"
     "notifications = true\r\n"},
    {"Windows line ends, entry last",
     "model = \"x\"\r\n"
     "\r\n"
     "[mcp_servers.dovel]\r\n"
     "command = \"/old/dovel-mcp\"\r\n",
     needsUpdate, "model = \"x\"\r\n"},
    {"headers in other spellings",
     "[mcp_servers.\"dovel\"]   # ours\n"
     "command = \"/old/dovel-mcp\"\n"
     "\t  [ mcp_servers . dovel . env ]\n"
     "DOVEL_TOKEN = \"tok-new\"\n"
     "  [history]\n"
     "persistence = \"none\"\n",
     needsUpdate,
     "  [history]\n"
     "persistence = \"none\"\n"},
    {"brackets inside multi-line values",
     "[notes]\n"
     "text = \"\"\"\n"
     "[mcp_servers.dovel]\n"
     "\"\"\"\n"
     "\n"
     "[mcp_servers.dovel]\n"
     "command = \"/old/dovel-mcp\"\n"
     "args = [\n"
     "  [\"nested\"],\n"
     "  'x',\n"
     "]\n"
     "\n"
     "[after]\n"
     "k = 'v'\n",
     needsUpdate,
     "[notes]\n"
     "text = \"\"\"\n"
     "[mcp_servers.dovel]\n"
     "\"\"\"\n"
     "\n"
     "[after]\n"
     "k = 'v'\n"},
    {"longer key and arrays of tables stay",
     "[mcp_servers.dovel-dev]\n"
     "command = \"/dev/dovel-mcp\"\n"
     "\n"
     "[mcp_servers.dovel]\n"
     "command = \"/old/dovel-mcp\"\n"
     "\n"
     "[[hooks]]\n"
     "name = \"a\"\n",
     needsUpdate,
     "[mcp_servers.dovel-dev]\n"
     "command = \"/dev/dovel-mcp\"\n"
     "\n"
     "[[hooks]]\n"
     "name = \"a\"\n"},
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TOMLCase& c, std::ostream* out) { *out << c.name; }

class CodexTOMLTable : public ::testing::TestWithParam<TOMLCase> {};

TEST_P(CodexTOMLTable, StatusRemovalAndInstallation) {
  const auto& c = GetParam();
  EXPECT_EQ(MCPConfig::codexTOMLStatus(kSpec, c.text), c.status);
  EXPECT_EQ(removing("dovel", c.text), c.withoutServer);

  auto text = installing(kSpec, c.text);
  // The block is either appended after a blank line or is the whole file, when removal left
  // nothing, as in "stale token only".
  EXPECT_TRUE(text.ends_with("\n\n" + std::string(kBlock) + "\n") || text == std::string(kBlock) + "\n") << text;
  EXPECT_EQ(MCPConfig::codexTOMLStatus(kSpec, text), MCPRegistrationStatus::installed);
  EXPECT_EQ(installing(kSpec, text), text);

  // The result is TOML that the agent can read: one server table, the rest kept.
  auto parsed = readTOML(text);
  ASSERT_TRUE(parsed) << text;
  const auto& dovel = parsed->at("mcp_servers").at("dovel");
  EXPECT_EQ(dovel.at("command"), "/opt/dovel/dovel-mcp");
  EXPECT_EQ(dovel.at("env").at("DOVEL_TOKEN"), "tok-new");
  // Every table in the removal result must reappear with an equal value in the installed result.
  // Inside mcp_servers, only the servers that remain are compared, since the entry itself changed.
  auto before = readTOML(c.withoutServer);
  ASSERT_TRUE(before);
  for (const auto& member : before->as_object()) {
    if (member.key() == "mcp_servers") {
      for (const auto& server : member.value().as_object()) {
        EXPECT_EQ(parsed->at("mcp_servers").at(server.key()), server.value());
      }
    } else {
      EXPECT_EQ(parsed->at(member.key()), member.value()) << member.key();
    }
  }
}

// gtest test names allow only letters, digits and underscores, so other characters become '_'. The
// cast to unsigned char keeps std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Files, CodexTOMLTable, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.name)) {
    name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  }
  return name;
});

TEST(CodexTOML, InstallsIntoEmptyAndAfterOneLine) {
  EXPECT_EQ(installing(kSpec, ""), std::string(kBlock) + "\n");
  // Whitespace-only text counts as empty; a file with content gets one blank line before the
  // block.
  EXPECT_EQ(installing(kSpec, " \r\n\t\n"), std::string(kBlock) + "\n");
  EXPECT_EQ(installing(kSpec, "model = \"o3\"\n"), "model = \"o3\"\n\n" + std::string(kBlock) + "\n");
}

TEST(CodexTOML, BlockWithoutEnvironmentAndWithArguments) {
  MCPServerSpec spec{"tool", "/bin/tool", {"a", "b c"}, {}};
  // An empty environment writes no env sub-table; arguments go into an inline array of quoted
  // strings.
  EXPECT_EQ(installing(spec, ""), "[mcp_servers.tool]\ncommand = \"/bin/tool\"\nargs = [\"a\", \"b c\"]\n");
  // Without a token on either side the tokens agree.
  EXPECT_EQ(MCPConfig::codexTOMLStatus(spec, installing(spec, "")), installed);
  EXPECT_EQ(MCPConfig::codexTOMLStatus(spec,
                                       "[mcp_servers.tool]\ncommand = \"/bin/tool\"\n"
                                       "DOVEL_TOKEN = \"\"\n"),
            installed);
}

// Only keys set inside the entry's own table count. Matching lines under [elsewhere] do not, and
// neither do a commented header or a header inside a string.
TEST(CodexTOML, StatusReadsTheEntryItself) {
  // Lines that look like the entry's count only where they set it.
  std::string text =
      "[mcp_servers.dovel]\ncommand = \"/old\"\n\n"
      "[elsewhere]\ncommand = \"/opt/dovel/dovel-mcp\"\nDOVEL_TOKEN = \"tok-new\"\n";
  EXPECT_EQ(MCPConfig::codexTOMLStatus(kSpec, text), needsUpdate);
  EXPECT_EQ(MCPConfig::codexTOMLStatus(kSpec, "[elsewhere]\n# [mcp_servers.dovel]\nx = '[mcp_servers.dovel]'\n"),
            notInstalled);
}

struct FormCase {
  const char* name;
  std::string text;
  MCPRegistrationStatus status;
};

// The entry in each form TOML allows; the other servers and tables around it.
const FormCase kForms[] = {
    {"inline table",
     "[mcp_servers]\n"
     "other = { command = \"/usr/bin/other\" }\n"
     "dovel = { command = \"/old/dovel-mcp\", env = { DOVEL_TOKEN = \"tok-old\" } }  # ours\n"
     "\n"
     "[tui]\n"
     "notifications = true\n",
     needsUpdate},
    {"current inline table",
     "[mcp_servers]\n"
     "dovel = { command = \"/opt/dovel/dovel-mcp\", args = [], env = { DOVEL_TOKEN = \"tok-new\" } }\n",
     installed},
    {"inline table with an array over several lines",
     "[mcp_servers]\n"
     "dovel = { command = \"/old\", args = [\n"
     "  \"--x\",\n"
     "  \"[mcp_servers.dovel]\",\n"
     "] }\n"
     "other = { command = \"/usr/bin/other\" }\n",
     needsUpdate},
    {"dotted keys",
     "[mcp_servers]\n"
     "dovel.command = \"/opt/dovel/dovel-mcp\"\n"
     "dovel.env.DOVEL_TOKEN = 'tok-new'\n"
     "other.command = \"/usr/bin/other\"\n",
     installed},
    {"dotted keys from the top",
     "model = \"o3\"\n"
     "mcp_servers.\"dovel\".command = '/old'\n"
     "mcp_servers.dovel.args = [\n"
     "  \"a\",\n"
     "]\n"
     "mcp_servers.other.command = \"/usr/bin/other\"\n"
     "\n"
     "[history]\n"
     "persistence = \"none\"\n",
     needsUpdate},
    {"array of tables",
     "[[mcp_servers.dovel]]\n"
     "command = \"/opt/dovel/dovel-mcp\"\n"
     "\n"
     "[[mcp_servers.dovel]]\n"
     "command = \"/older\"\n"
     "[mcp_servers.dovel.env]\n"
     "DOVEL_TOKEN = \"tok-new\"\n"
     "\n"
     "[mcp_servers.other]\n"
     "command = \"/usr/bin/other\"\n",
     needsUpdate},
    {"sub-table before the table",
     "[mcp_servers.dovel.env]\n"
     "DOVEL_TOKEN = \"tok-old\"\n"
     "[mcp_servers.dovel]\n"
     "command = \"/opt/dovel/dovel-mcp\"\n",
     needsUpdate},
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

// The parsed document without mcp_servers.dovel, and without mcp_servers when that was all.
boost::json::value withoutEntry(boost::json::value document) {
  auto& root = document.as_object();
  if (auto* servers = root.if_contains("mcp_servers")) {
    servers->as_object().erase("dovel");
    if (servers->as_object().empty()) root.erase("mcp_servers");
  }
  return document;
}

class CodexTOMLForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(CodexTOMLForms, TheEntryIsReadAndReplacedInItsFormAndTheFileStillParses) {
  const auto& c = GetParam();
  const auto before = readTOML(c.text);
  ASSERT_TRUE(before) << "the case is TOML";
  EXPECT_EQ(MCPConfig::codexTOMLStatus(kSpec, c.text), c.status);

  const auto text = installing(kSpec, c.text);
  const auto after = readTOML(text);
  ASSERT_TRUE(after) << text;
  EXPECT_EQ(after->at("mcp_servers").at("dovel"), boost::json::parse(R"({"command": "/opt/dovel/dovel-mcp",
      "args": [], "env": {"DOVEL_TOKEN": "tok-new", "DOVEL_URL": "http://127.0.0.1:8444"}})"));
  // Apart from the entry, the parsed data before and after installing must be identical, whatever
  // form the entry had.
  EXPECT_EQ(withoutEntry(*after), withoutEntry(*before));
  EXPECT_EQ(MCPConfig::codexTOMLStatus(kSpec, text), installed);
  EXPECT_EQ(installing(kSpec, text), text);

  const auto rest = removing("dovel", c.text);
  const auto left = readTOML(rest);
  ASSERT_TRUE(left) << rest;
  EXPECT_EQ(withoutEntry(*left), withoutEntry(*before));
  // Removing the installed entry must give the first removal's text trimmed by TOMLText::trimmed
  // plus one newline. That shows an install is that text, a blank line and the block.
  EXPECT_EQ(removing("dovel", text), rest.empty() ? "" : std::string(TOMLText::trimmed(rest, true)) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, CodexTOMLForms, ::testing::ValuesIn(kForms), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.name)) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return name;
});

// Two definitions of one table and unparseable text give corruptedData naming the line. An
// mcp_servers written as an inline table or as an array of tables gives wrongKind naming that
// form.
TEST(CodexTOML, RefusesWhatItCannotEditAndSaysWhy) {
  struct Case {
    const char* name;
    std::string text;
    DecodeErrorKind kind;
    const char* says;
  };
  const Case cases[] = {
      {"two tables of one name",
       "[mcp_servers]\ndovel = { command = \"/a\" }\n\n[mcp_servers.dovel]\ncommand = \"/b\"\n",
       DecodeErrorKind::corruptedData, "line 4"},
      {"not TOML", "model = \n", DecodeErrorKind::corruptedData, "line 1"},
      {"servers in one inline table", "mcp_servers = { other = { command = \"/x\" } }\n", DecodeErrorKind::wrongKind,
       "inline table"},
      {"servers as an array", "[[mcp_servers]]\nname = \"x\"\n", DecodeErrorKind::wrongKind, "array"},
  };
  for (const auto& c : cases) {
    auto result = MCPConfig::codexTOMLInstalling(kSpec, c.text);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_NE(result.error().description.find(c.says), std::string::npos) << result.error().description;
  }
  // An entry inside an inline mcp_servers cannot be taken out line by line.
  auto result = MCPConfig::codexTOMLRemoving("dovel", "mcp_servers = { dovel = { command = \"/x\" } }\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DecodeErrorKind::wrongKind);
  // An inline mcp_servers without the entry is not an error for removal: the text comes back
  // unchanged.
  EXPECT_EQ(removing("dovel", "mcp_servers = { other = { command = \"/x\" } }\n"),
            "mcp_servers = { other = { command = \"/x\" } }\n");
}

// Quotes, backslashes, a tab, a newline, the DEL byte and keys with spaces must all be written so
// they read back to the same strings, and removal must find the quoted key again.
TEST(CodexTOML, EscapesValuesAndKeysSoTheyReadBack) {
  MCPServerSpec spec{"my server",
                     "/Apps/\"Quoted\"\\dovel-mcp",
                     {"--name=a\tb"},
                     {{"DOVEL_TOKEN", "line1\nline2\x7f"}, {"ODD NAME", "v"}}};
  auto text = installing(spec, "model = \"o3\"\n");
  auto parsed = readTOML(text);
  ASSERT_TRUE(parsed) << text;
  const auto& server = parsed->at("mcp_servers").at("my server");
  EXPECT_EQ(server.at("command"), boost::json::value(spec.command));
  EXPECT_EQ(server.at("args").at(0), "--name=a\tb");
  EXPECT_EQ(server.at("env").at("DOVEL_TOKEN"), "line1\nline2\x7f");
  EXPECT_EQ(server.at("env").at("ODD NAME"), "v");
  EXPECT_EQ(MCPConfig::codexTOMLStatus(spec, text), installed);
  EXPECT_EQ(installing(spec, text), text);
  EXPECT_EQ(removing("my server", text), "model = \"o3\"\n");
}

TEST(CodexTOML, RemovalWithoutTheServerChangesNothing) {
  // Removal without the entry returns the input unchanged, including a missing final newline, CRLF
  // and header-like text in a string.
  for (std::string text : {"", "\n", "a = 1", "[x]\r\na = \"[mcp_servers.dovel]\"\r\n"}) {
    EXPECT_EQ(removing("dovel", text), text);
  }
}

}  // namespace
}  // namespace dovel
