#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "AgentEntry.hpp"
#include "DovelKit/MCP/MCPConfig.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using enum MCPRegistrationStatus;

const MCPServerSpec& kSpec = test::kAgentSpec;

constexpr std::string_view kBlock =
    "[mcp_servers.dovel]\n"
    "command = \"/opt/dovel/dovel-mcp\"\n"
    "args = []\n"
    "\n"
    "[mcp_servers.dovel.env]\n"
    "DOVEL_TOKEN = \"tok-new\"\n"
    "DOVEL_URL = \"http://127.0.0.1:8444\"";

// The document as JSON, read by Python's own TOML reader; none when invalid.
std::optional<boost::json::value> readTOML(const std::string& text) {
  test::TemporaryFolder folder("dovel-toml");
  const auto file = folder.path() / "document.toml";
  std::ofstream(file, std::ios::binary) << text;
  auto command =
      "python3 -c 'import json,sys,tomllib; "
      "print(json.dumps(tomllib.load(open(sys.argv[1],\"rb\"))))' '" +
      file.string() + "' 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    if (status != 0) return std::nullopt;
    return boost::json::parse(output);
  }
  return std::nullopt;
}

struct TOMLCase {
  const char* name;
  std::string text;
  MCPRegistrationStatus status;
  std::string withoutServer;  // what removal leaves, byte for byte
};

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

void PrintTo(const TOMLCase& c, std::ostream* out) { *out << c.name; }

class CodexTOMLTable : public ::testing::TestWithParam<TOMLCase> {};

TEST_P(CodexTOMLTable, StatusRemovalAndInstallation) {
  const auto& c = GetParam();
  EXPECT_EQ(MCPConfig::codexTOMLStatus(kSpec, c.text), c.status);
  EXPECT_EQ(MCPConfig::codexTOMLRemoving("dovel", c.text), c.withoutServer);

  auto installed = MCPConfig::codexTOMLInstalling(kSpec, c.text);
  EXPECT_TRUE(installed.ends_with("\n\n" + std::string(kBlock) + "\n") || installed == std::string(kBlock) + "\n")
      << installed;
  EXPECT_EQ(MCPConfig::codexTOMLStatus(kSpec, installed), MCPRegistrationStatus::installed);
  EXPECT_EQ(MCPConfig::codexTOMLInstalling(kSpec, installed), installed);

  // The result is TOML that the agent can read: one server table, the rest kept.
  auto parsed = readTOML(installed);
  ASSERT_TRUE(parsed) << installed;
  const auto& dovel = parsed->at("mcp_servers").at("dovel");
  EXPECT_EQ(dovel.at("command"), "/opt/dovel/dovel-mcp");
  EXPECT_EQ(dovel.at("env").at("DOVEL_TOKEN"), "tok-new");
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

INSTANTIATE_TEST_SUITE_P(Files, CodexTOMLTable, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.name)) {
    name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  }
  return name;
});

TEST(CodexTOML, InstallsIntoEmptyAndAfterOneLine) {
  EXPECT_EQ(MCPConfig::codexTOMLInstalling(kSpec, ""), std::string(kBlock) + "\n");
  EXPECT_EQ(MCPConfig::codexTOMLInstalling(kSpec, " \r\n\t\n"), std::string(kBlock) + "\n");
  EXPECT_EQ(MCPConfig::codexTOMLInstalling(kSpec, "model = \"o3\"\n"),
            "model = \"o3\"\n\n" + std::string(kBlock) + "\n");
}

TEST(CodexTOML, BlockWithoutEnvironmentAndWithArguments) {
  MCPServerSpec spec{"tool", "/bin/tool", {"a", "b c"}, {}};
  EXPECT_EQ(MCPConfig::codexTOMLInstalling(spec, ""),
            "[mcp_servers.tool]\ncommand = \"/bin/tool\"\nargs = [\"a\", \"b c\"]\n");
  // Without a token on either side the token line that counts is the empty one.
  EXPECT_EQ(MCPConfig::codexTOMLStatus(spec, MCPConfig::codexTOMLInstalling(spec, "")), needsUpdate);
  EXPECT_EQ(MCPConfig::codexTOMLStatus(spec,
                                       "[mcp_servers.tool]\ncommand = \"/bin/tool\"\n"
                                       "DOVEL_TOKEN = \"\"\n"),
            installed);
}

TEST(CodexTOML, StatusSearchesTheWholeText) {
  // The command and token lines count wherever they stand.
  std::string text =
      "[mcp_servers.dovel]\ncommand = \"/old\"\n\n"
      "[elsewhere]\ncommand = \"/opt/dovel/dovel-mcp\"\nDOVEL_TOKEN = \"tok-new\"\n";
  EXPECT_EQ(MCPConfig::codexTOMLStatus(kSpec, text), installed);
}

TEST(CodexTOML, EscapesValuesAndKeysSoTheyReadBack) {
  MCPServerSpec spec{"my server",
                     "/Apps/\"Quoted\"\\dovel-mcp",
                     {"--name=a\tb"},
                     {{"DOVEL_TOKEN", "line1\nline2\x7f"}, {"ODD NAME", "v"}}};
  auto text = MCPConfig::codexTOMLInstalling(spec, "model = \"o3\"\n");
  auto parsed = readTOML(text);
  ASSERT_TRUE(parsed) << text;
  const auto& server = parsed->at("mcp_servers").at("my server");
  EXPECT_EQ(server.at("command"), boost::json::value(spec.command));
  EXPECT_EQ(server.at("args").at(0), "--name=a\tb");
  EXPECT_EQ(server.at("env").at("DOVEL_TOKEN"), "line1\nline2\x7f");
  EXPECT_EQ(server.at("env").at("ODD NAME"), "v");
  EXPECT_EQ(MCPConfig::codexTOMLStatus(spec, text), installed);
  EXPECT_EQ(MCPConfig::codexTOMLInstalling(spec, text), text);
  EXPECT_EQ(MCPConfig::codexTOMLRemoving("my server", text), "model = \"o3\"\n");
}

TEST(CodexTOML, RemovalWithoutTheServerChangesNothing) {
  for (std::string text : {"", "\n", "a = 1", "[x]\r\na = \"[mcp_servers.dovel]\"\r\n"}) {
    EXPECT_EQ(MCPConfig::codexTOMLRemoving("dovel", text), text);
  }
}

}  // namespace
}  // namespace dovel
