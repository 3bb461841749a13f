#include "CLITestFixture.hpp"
#include "dovel-cli/UsageText.hpp"

namespace dovel::test {
namespace {

class EntryTest : public CLITest {
 protected:
  std::string usage() const { return usageText((home.tokenFile()).string()) + "\n"; }
  std::string noTokenMessage() const {
    return "dovel: no write token — is the Dovel app running? (looked at DOVEL_TOKEN and " + home.tokenFile().string() +
           ")\n";
  }
};

TEST_F(EntryTest, UsageWithoutArgumentsOrForHelp) {
  env["DOVEL_URL"] = "not a url";
  EXPECT_RUN(run({}), 0, usage(), "");
  env["DOVEL_URL"] = hub.baseURL();
  for (std::string word : {"help", "--help", "-h"}) EXPECT_RUN(run({word}), 0, usage(), "");
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, URLIsCheckedBeforeTheCommandWord) {
  env["DOVEL_URL"] = "not a url";
  EXPECT_RUN(run({"help"}), 1, "", "dovel: invalid URL 'not a url'\n");
  env["DOVEL_URL"] = hub.baseURL();
  EXPECT_RUN(run({"new", "x", "--url="}), 1, "", "dovel: invalid URL ''\n");
  EXPECT_FALSE(std::filesystem::exists(home.work() / "x.html"));
  // These parse as URIs but name no hub: no http(s) scheme, or no host.
  for (std::string url : {"localhost:8444", "127.0.0.1:8444", "ftp://127.0.0.1:8444", "http:///admin"}) {
    env["DOVEL_URL"] = url;
    EXPECT_RUN(run({"list"}), 1, "", "dovel: invalid URL '" + url + "'\n");
  }
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, UnknownCommandWords) {
  EXPECT_RUN(run({"List"}), 1, "", "dovel: unknown command 'List' — run `dovel help`\n");
  auto url = "--url=" + hub.baseURL();
  EXPECT_RUN(run({url, "list"}), 1, "", "dovel: unknown command '" + url + "' — run `dovel help`\n");
  EXPECT_RUN(run({"db"}), 1, "", "dovel: db needs <get|put|delete> <id|name> <collection> …\n");
  EXPECT_RUN(run({"db", "drop", "w", "c"}), 1, "", "dovel: unknown db subcommand 'drop' — use get|put|delete\n");
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, MissingArguments) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"new"}, "new needs <name>"},
      {{"publish"}, "publish needs <file.html>"},
      {{"update", "w"}, "update needs <id|name> <file.html>"},
      {{"watch"}, "watch needs <file.html>"},
      {{"data", "w"}, "data needs <id|name> <json | @file | ->"},
      {{"active"}, "active needs <id|name>"},
      {{"delete"}, "delete needs <id|name>"},
      {{"endpoint"}, "endpoint needs <id|name>"},
      {{"db", "put", "w", "c"}, "db put needs <id|name> <collection> <json | @file | ->"},
      {{"db", "get", "w"}, "db get needs <id|name> <collection>"},
      {{"db", "delete", "w"}, "db delete needs <id|name> <collection> [--record ID]"},
      {{"icon", "w"}, "icon needs <id|name> <SPEC>"},
      {{"versions"}, "versions needs <id|name>"},
      {{"set-version", "w"}, "set-version needs <id|name> <version>"},
  };
  for (const auto& [arguments, message] : cases) {
    EXPECT_RUN(run(arguments), 1, "", "dovel: " + message + "\n");
  }
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, NoTokenIsReportedBeforeMissingArguments) {
  env.erase("DOVEL_TOKEN");
  for (std::string command : {"publish", "update", "watch", "data", "active", "delete", "endpoint", "db", "icon",
                              "versions", "set-version", "status"}) {
    EXPECT_RUN(run({command}), 1, "", noTokenMessage());
  }
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, TokenComesFromOptionThenEnvironmentThenFile) {
  hub.addWidget("Clock");
  env.erase("DOVEL_TOKEN");
  std::filesystem::create_directories(home.tokenFile().parent_path());
  std::ofstream(home.tokenFile()) << "  " << hub.token() << "\n";
  EXPECT_EQ(run({"status"}).status, 0);

  env["DOVEL_TOKEN"] = "wrong";
  EXPECT_EQ(run({"status", "--token=" + hub.token()}).status, 0);
  EXPECT_EQ(run({"status", "--token", hub.token()}).status, 0);
  // An empty option counts as none, so the wrong environment token is used.
  const std::string unauthorized = "dovel: unauthorized (401) — wrong/expired write token; is the Dovel app running?\n";
  EXPECT_RUN(run({"status", "--token="}), 1, "", unauthorized);

  env.erase("DOVEL_TOKEN");
  std::ofstream(home.tokenFile()) << " \n\t ";
  EXPECT_RUN(run({"status"}), 1, "", noTokenMessage());
}

TEST_F(EntryTest, TokensLoseSurroundingWhiteSpaceAndMayHoldNoOtherControlCharacter) {
  hub.addWidget("Clock");
  env["DOVEL_TOKEN"] = hub.token() + "\n";
  EXPECT_RUN(run({"status"}), 0, "No iPhone paired.\n", "");
  EXPECT_RUN(run({"status", "--token", " " + hub.token() + "\r\n"}), 0, "No iPhone paired.\n", "");

  auto requests = hub.requests().size();
  EXPECT_RUN(run({"status", "--token", hub.token() + "\r\nX-Injected: 1"}), 1, "",
             "dovel: the write token in --token holds a control character — give the token alone\n");
  env["DOVEL_TOKEN"] = "a\x1b" + hub.token();
  EXPECT_RUN(run({"list"}), 1, "",
             "dovel: the write token in DOVEL_TOKEN holds a control character — give the token alone\n");
  env.erase("DOVEL_TOKEN");
  std::filesystem::create_directories(home.tokenFile().parent_path());
  std::ofstream(home.tokenFile()) << hub.token() << "\nsecond line\n";
  EXPECT_RUN(
      run({"active", "Clock"}), 1, "",
      "dovel: the write token in " + home.tokenFile().string() + " holds a control character — give the token alone\n");
  EXPECT_EQ(hub.requests().size(), requests);
  // Commands that send nothing do not mind.
  EXPECT_EQ(run({"help"}).status, 0);
}

TEST_F(EntryTest, ListSendsItsRequestEvenWithoutAToken) {
  env.erase("DOVEL_TOKEN");
  EXPECT_RUN(run({"list"}), 1, "",
             "dovel: unauthorized (401) — wrong/expired write token; is the Dovel app running?\n");
  ASSERT_EQ(hub.requests().size(), 1u);
}

TEST_F(EntryTest, HubNotRunning) {
  int port = 0;
  {
    TinyHttpServer closed([](const TinyRequest&) { return TinyResponse{}; });
    port = closed.port();
  }
  env["DOVEL_URL"] = "http://127.0.0.1:" + std::to_string(port);
  for (auto arguments : std::vector<std::vector<std::string>>{{"list"}, {"status"}, {"active", "Clock"}}) {
    EXPECT_RUN(run(arguments), 1, "",
               "dovel: could not connect to 127.0.0.1:" + std::to_string(port) + " (Connection refused)\n");
  }
}

TEST_F(EntryTest, IdOptionIsAcceptedAndIgnored) {
  EXPECT_RUN(run({"status", "--id", "x", "--id=y", "surplus"}), 0, "No iPhone paired.\n", "");
}

}  // namespace
}  // namespace dovel::test
