/*
 * Tests how the CLI entry point checks its arguments before doing any work. This covers the usage
 * and help output, command and option words, the hub address from DOVEL_URL or --url, and the
 * write token from --token, DOVEL_TOKEN or the token file. Most tests change the fixture's
 * environment, run the built binary and check its status, output and error text. Many also check
 * that the fake hub received no request, proving that refusals happen before anything is sent.
 * EntryTest adds the expected texts that depend on the temporary home's token-file path. Small
 * socket servers stand in for an address where nothing listens and for a service that does not
 * speak HTTP.
 */
#include <algorithm>

#include "CLITestFixture.hpp"
#include "dovel-cli/ShellWord.hpp"
#include "dovel-cli/UsageText.hpp"
#include "support/TestSocketServer.hpp"

namespace dovel::test {
namespace {

class EntryTest : public CLITest {
 protected:
  // The usage text embeds the token file's path, so the expected text is built from this test's
  // own home; a newline follows it.
  std::string usage() const { return usageText((home.tokenFile()).string()) + "\n"; }
  std::string noTokenMessage() const {
    // The message names both places that were searched, so the user sees where a token could go.
    return "dovel: no write token — is the Dovel app running? (looked at DOVEL_TOKEN and " + home.tokenFile().string() +
           ")\n";
  }
};

TEST_F(EntryTest, UsageWithoutArgumentsOrForHelp) {
  env["DOVEL_URL"] = "not a url";
  // A bare run prints the usage even with an unusable address, because nothing is sent to the hub.
  EXPECT_RUN(run({}), 0, usage(), "");
  env["DOVEL_URL"] = hub.baseURL();
  for (std::string word : {"help", "--help", "-h"}) EXPECT_RUN(run({word}), 0, usage(), "");
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, OnlyCommandsThatTalkToTheHubLookAtItsAddress) {
  auto invalid = [](const std::string& url) {
    // The URL is quoted with shellWord, so "not a url" is shown as one quoted word and an empty
    // URL as ''.
    return "dovel: invalid URL " + shellWord(url) +
           " — the hub's address is http://HOST:PORT, with a port up to 65535 and nothing after it\n";
  };
  env["DOVEL_URL"] = "not a url";
  for (std::string word : {"help", "--help", "-h"}) EXPECT_RUN(run({word}), 0, usage(), "");
  EXPECT_RUN(run({"list"}), 1, "", invalid("not a url"));
  env["DOVEL_URL"] = hub.baseURL();
  // An empty --url= counts as given and is refused, rather than falling back to DOVEL_URL. An
  // empty --token= is handled differently, as TokenComesFromOptionThenEnvironmentThenFile shows.
  EXPECT_RUN(run({"list", "--url="}), 1, "", invalid(""));
  // These parse as URIs but name no hub: no http(s) scheme, no host, a port
  // out of range (which a resolver would wrap onto this hub's port), or a
  // path, query or fragment the hub never has.
  auto port = std::stoi(hub.baseURL().substr(hub.baseURL().rfind(':') + 1));
  // port + 65536 would land on this hub's own port if taken modulo 65536. It must be refused, not
  // wrapped, or the request would reach the hub.
  for (std::string url :
       {std::string("localhost:8444"), std::string("127.0.0.1:8444"), std::string("ftp://127.0.0.1:8444"),
        std::string("http:///admin"), "http://127.0.0.1:" + std::to_string(port + 65536),
        "http://localhost:" + std::to_string(port + 65536), std::string("http://127.0.0.1:99999"),
        std::string("http://127.0.0.1:0"), hub.baseURL() + "/x", hub.baseURL() + "/admin/", hub.baseURL() + "?x=1",
        hub.baseURL() + "/#top"}) {
    env["DOVEL_URL"] = url;
    EXPECT_RUN(run({"list"}), 1, "", invalid(url));
  }
  EXPECT_TRUE(hub.requests().empty());
  // A trailing slash, a port written with a leading zero or a scheme in
  // capitals is still the address.
  for (std::string url :
       {hub.baseURL() + "/", "http://127.0.0.1:0" + std::to_string(port), "HTTP://127.0.0.1:" + std::to_string(port)}) {
    env["DOVEL_URL"] = url;
    EXPECT_RUN(run({"list"}), 0, "", "(no widgets)\n");
  }
}

TEST_F(EntryTest, UnknownCommandWords) {
  // Command words are matched case-sensitively, so "List" is unknown.
  EXPECT_RUN(run({"List"}), 1, "", "dovel: unknown command List — run `dovel help`\n");
  // An option before the command word: the message says where options go.
  auto optionsFirst = [](const std::string& word, const std::string& example) {
    return "dovel: unknown command " + shellWord(word) + " — options follow the command word (`" + example +
           "`); run `dovel help`\n";
  };
  auto url = "--url=" + hub.baseURL();
  // When a command word follows the misplaced option, the example puts the option after that word.
  // With no command word ("--refresh 5"), the example uses <command>.
  EXPECT_RUN(run({url, "list"}), 1, "", optionsFirst(url, "dovel list --url …"));
  EXPECT_RUN(run({"--token", hub.token(), "list"}), 1, "", optionsFirst("--token", "dovel list --token …"));
  EXPECT_RUN(run({"--name=x", "publish", "x.html"}), 1, "", optionsFirst("--name=x", "dovel publish --name …"));
  EXPECT_RUN(run({"--refresh", "5"}), 1, "", optionsFirst("--refresh", "dovel <command> --refresh …"));
  // No command takes what is suggested nowhere.
  auto unread = [](const std::string& word, const std::string& why) {
    return "dovel: unknown command " + shellWord(word) + " — the command word comes first, and " + why +
           "; run `dovel help`\n";
  };
  // An option that no command takes gets no reordering hint, since moving it would not help.
  EXPECT_RUN(run({"--verbose"}), 1, "", unread("--verbose", "no command takes --verbose"));
  EXPECT_RUN(run({"--frobnicate", "list"}), 1, "", unread("--frobnicate", "no command takes --frobnicate"));
  // "--name" exists, but "list" does not take it, so the message says so instead of suggesting a
  // move.
  EXPECT_RUN(run({"--name", "x", "list"}), 1, "", unread("--name", "`dovel list` takes no --name"));
  // "db" alone lacks its subcommand; an unknown subcommand gets the list of valid ones.
  EXPECT_RUN(run({"db"}), 1, "", "dovel: db needs <get|put|delete> <id|name> <collection> …\n");
  EXPECT_RUN(run({"db", "drop", "w", "c"}), 1, "", "dovel: unknown db subcommand drop — use get|put|delete\n");
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, MissingArguments) {
  // Each case lacks a required positional argument, and the message gives that command's full
  // argument shape.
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
  // Missing arguments are caught before any request is made.
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, NoTokenIsReportedBeforeMissingArguments) {
  env.erase("DOVEL_TOKEN");
  // Each command is run with no other arguments. The missing token is reported before the missing
  // arguments for every command that talks to the hub.
  for (std::string command : {"list", "publish", "update", "watch", "data", "active", "delete", "endpoint", "db",
                              "icon", "versions", "set-version", "status"}) {
    EXPECT_RUN(run({command}), 1, "", noTokenMessage());
  }
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, TokenComesFromOptionThenEnvironmentThenFile) {
  hub.addWidget("Clock");
  env.erase("DOVEL_TOKEN");
  std::filesystem::create_directories(home.tokenFile().parent_path());
  // Spaces before the token and a newline after it are trimmed away, so this file's token works.
  std::ofstream(home.tokenFile()) << "  " << hub.token() << "\n";
  EXPECT_EQ(run({"status"}).status, 0);

  env["DOVEL_TOKEN"] = "wrong";
  // --token, in either form, wins over a wrong DOVEL_TOKEN.
  EXPECT_EQ(run({"status", "--token=" + hub.token()}).status, 0);
  EXPECT_EQ(run({"status", "--token", hub.token()}).status, 0);
  // An empty option counts as none, so the wrong environment token is used.
  const std::string unauthorized = "dovel: unauthorized (401) — wrong/expired write token; is the Dovel app running?\n";
  // The empty option is skipped, so the wrong environment token is sent and the hub answers 401.
  EXPECT_RUN(run({"status", "--token="}), 1, "", unauthorized);

  env.erase("DOVEL_TOKEN");
  // A file holding only white space counts as no token at all.
  std::ofstream(home.tokenFile()) << " \n\t ";
  EXPECT_RUN(run({"status"}), 1, "", noTokenMessage());
}

TEST_F(EntryTest, TokensLoseSurroundingWhiteSpaceAndMayHoldNoOtherControlCharacter) {
  hub.addWidget("Clock");
  // Surrounding white space is trimmed from every source, including a trailing newline in the
  // environment.
  env["DOVEL_TOKEN"] = hub.token() + "\n";
  EXPECT_RUN(run({"status"}), 0, "No iPhone paired.\n", "");
  EXPECT_RUN(run({"status", "--token", " " + hub.token() + "\r\n"}), 0, "No iPhone paired.\n", "");

  auto requests = hub.requests().size();
  // After trimming, a CR LF inside the token is a control character. The run is refused before
  // sending, so the token cannot add lines to the request.
  EXPECT_RUN(run({"status", "--token", hub.token() + "\r\nX-Injected: 1"}), 1, "",
             "dovel: the write token in --token holds a control character — give the token alone\n");
  env["DOVEL_TOKEN"] = "a\x1b" + hub.token();
  EXPECT_RUN(run({"list"}), 1, "",
             "dovel: the write token in DOVEL_TOKEN holds a control character — give the token alone\n");
  env.erase("DOVEL_TOKEN");
  std::filesystem::create_directories(home.tokenFile().parent_path());
  // The second line leaves a newline inside the file's content after trimming, so it is refused
  // like any other control character.
  std::ofstream(home.tokenFile()) << hub.token() << "\nsecond line\n";
  EXPECT_RUN(
      run({"active", "Clock"}), 1, "",
      "dovel: the write token in " + home.tokenFile().string() + " holds a control character — give the token alone\n");
  // None of the three refused runs reached the hub.
  EXPECT_EQ(hub.requests().size(), requests);
  // Commands that send nothing do not mind.
  EXPECT_EQ(run({"help"}).status, 0);
}

TEST_F(EntryTest, ListWithoutATokenSaysSoAndSendsNothing) {
  env.erase("DOVEL_TOKEN");
  EXPECT_RUN(run({"list"}), 1, "", noTokenMessage());
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(EntryTest, HubNotRunning) {
  int port = 0;
  {
    // The server lives only inside this block, so once it closes nothing listens on that port and
    // a connection is refused.
    TinyHttpServer closed([](const TinyRequest&) { return TinyResponse{}; });
    port = closed.port();
  }
  env["DOVEL_URL"] = "http://127.0.0.1:" + std::to_string(port);
  for (auto arguments : std::vector<std::vector<std::string>>{{"list"}, {"status"}, {"active", "Clock"}}) {
    // Each command reports the same message, naming the host and port it tried.
    EXPECT_RUN(run(arguments), 1, "",
               "dovel: could not connect to 127.0.0.1:" + std::to_string(port) + " (Connection refused)\n");
  }
}

TEST_F(EntryTest, EveryCommandRefusesWhatItDoesNotTakeBeforeDoingAnything) {
  hub.addWidget("Clock");
  writeFile("w.html", "x");
  // Every case must fail with status 1 before any request. The cases cover unknown options, extra
  // positionals, a missing value (even when an option follows), malformed or out-of-range numbers,
  // a repeated option and an empty collection name.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"db", "delete", "Clock", "temps", "--recrod", "2"}, "unknown option --recrod — run `dovel db delete --help`"},
      {{"db", "delete", "Clock", "temps", "2"}, "unexpected argument 2 — run `dovel db delete --help`"},
      {{"db", "delete", "Clock", "temps", "--id", "2"},
       "unknown option --id (a record id goes in --record) — run `dovel db delete --help`"},
      {{"db", "put", "Clock", "temps", "1", "--id=2"},
       "unknown option --id (a record id goes in --record) — run `dovel db put --help`"},
      {{"status", "--id", "x"}, "unknown option --id — run `dovel status --help`"},
      {{"db", "delete", "Clock", "temps", "--record"}, "--record needs a value (--record VALUE or --record=VALUE)"},
      {{"db", "delete", "Clock", "temps", "--record", "--force"},
       "--record needs a value (--record VALUE or --record=VALUE)"},
      {{"db", "get", "Clock", "temps", "--record=1"}, "unknown option --record — run `dovel db get --help`"},
      {{"db", "put", "Clock", "temps", "1", "2"}, "unexpected argument 2 — run `dovel db put --help`"},
      {{"delete", "Clock", "extra"}, "unexpected argument extra — run `dovel delete --help`"},
      {{"list", "Clock"}, "unexpected argument Clock — run `dovel list --help`"},
      {{"status", "--verbose"}, "unknown option --verbose — run `dovel status --help`"},
      {{"publish", "w.html", "--note", "x"}, "unknown option --note — run `dovel publish --help`"},
      {{"publish", "w.html", "--name"}, "--name needs a value (--name VALUE or --name=VALUE)"},
      {{"update", "Clock", "w.html", "--name=x"}, "unknown option --name — run `dovel update --help`"},
      {{"watch", "w.html", "--limit=3"}, "unknown option --limit — run `dovel watch --help`"},
      {{"data", "Clock", "1", "2"}, "unexpected argument 2 — run `dovel data --help`"},
      {{"set-version", "Clock", "1", "--url"}, "--url needs a value (--url VALUE or --url=VALUE)"},
      {{"new", "x", "--out"}, "--out needs a value (--out VALUE or --out=VALUE)"},
      {{"new", "x", "y"}, "unexpected argument y — run `dovel new --help`"},
      {{"new", "x", "--forse"}, "unknown option --forse — run `dovel new --help`"},
      // A value the option does not take is never read as the option left out.
      {{"db", "put", "Clock", "temps", "1", "--record", "abc"},
       "--record takes a record id, a whole number from 1 (got abc)"},
      {{"db", "delete", "Clock", "temps", "--record=0"}, "--record takes a record id, a whole number from 1 (got 0)"},
      {{"db", "delete", "Clock", "temps", "--record", "99999999999999999999"},
       "--record takes a record id, a whole number from 1 (got 99999999999999999999, which is too large)"},
      {{"publish", "w.html", "--refresh", "abc"},
       "--refresh takes a refresh interval in milliseconds, a whole number from 0 (got abc)"},
      {{"update", "Clock", "w.html", "--refresh", "-5"},
       "--refresh takes a refresh interval in milliseconds, a whole number from 0 (got -5)"},
      {{"watch", "w.html", "--refresh=1.5"},
       "--refresh takes a refresh interval in milliseconds, a whole number from 0 (got 1.5)"},
      {{"db", "get", "Clock", "temps", "--limit", "abc"}, "--limit takes a number of records from 1 to 1000 (got abc)"},
      {{"db", "get", "Clock", "temps", "--limit", "-1"}, "--limit takes a number of records from 1 to 1000 (got -1)"},
      {{"db", "get", "Clock", "temps", "--limit=0"}, "--limit takes a number of records from 1 to 1000 (got 0)"},
      {{"db", "get", "Clock", "temps", "--limit=1001"}, "--limit takes a number of records from 1 to 1000 (got 1001)"},
      {{"db", "get", "Clock", "temps", "--since", "xyz"},
       "--since takes a time in seconds since 1970, such as 1718000000.5 (got xyz)"},
      {{"db", "get", "Clock", "temps", "--order", "sideways"}, "--order takes asc or desc (got sideways)"},
      {{"db", "get", "Clock", "temps", "--order=ASC"}, "--order takes asc or desc (got ASC)"},
      // A repeat is refused, not settled by the last one.
      {{"publish", "w.html", "--name", "First", "--name", "Second"}, "--name is given more than once — give it once"},
      {{"db", "delete", "Clock", "temps", "--record", "999", "--record=998"},
       "--record is given more than once — give it once"},
      {{"new", "x", "--out=a.html", "--out", "b.html"}, "--out is given more than once — give it once"},
      {{"status", "--token", "a", "--token", "b"}, "--token is given more than once — give it once"},
      {{"db", "delete", "Clock", ""},
       "the collection name is empty — name a collection, as in `dovel db get Clock temps`"},
      {{"db", "get", "Clock", ""},
       "the collection name is empty — name a collection, as in `dovel db get Clock temps`"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_RUN(run(arguments), 1, "", "dovel: " + message + "\n");
  }
  EXPECT_TRUE(hub.requests().empty());
  // "new x" is refused in both of its cases, so the x.html it would write must not exist.
  EXPECT_FALSE(std::filesystem::exists(home.work() / "x.html"));
}

// A command's usage, asked for alone after its words, is a result: on
// standard output with status 0, and it needs neither a hub nor a token.
TEST_F(EntryTest, HelpAloneAfterTheCommandWordsPrintsTheCommandsUsage) {
  env["DOVEL_URL"] = "not a url";
  // Help needs neither a usable address nor a token.
  env.erase("DOVEL_TOKEN");
  const std::string endOfOptions =
      "  dovel <command> … -- <argument>…                    # after --, no argument is an option: dovel delete -- "
      "--help\n";
  const std::string hubOptions =
      "  --token TOKEN  the write token, in place of DOVEL_TOKEN and the token file\n"
      "  --url URL      the hub's admin address, in place of DOVEL_URL\n";
  const std::string iconHelp =
      "USAGE\n"
      "  dovel icon     <id|name> <SPEC>                     # set/replace a widget's icon (no HTML resend)\n" +
      endOfOptions +
      "\n"
      "  <id|name>      the widget: its id or its name, as `dovel list` prints them\n"
      "  <SPEC>         the icon: emoji:📊 (an emoji), sf:chart.bar.fill (a symbol's name) or png:/path/to.png (a "
      "PNG file)\n" +
      hubOptions;
  // Four spellings of a request for icon's help print the same text.
  for (auto arguments : std::vector<std::vector<std::string>>{
           {"icon", "--help"}, {"icon", "-h"}, {"help", "icon"}, {"--help", "icon"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_RUN(run(arguments), 0, iconHelp, "");
  }
  // status takes no arguments, so its help has only its own line, the end-of-options line and the
  // hub options.
  EXPECT_RUN(run({"status", "-h"}), 0,
             "USAGE\n  dovel status                                        # is an iPhone paired + connected?\n" +
                 endOfOptions + "\n" + hubOptions,
             "");
  // Each command's own lines, and what each of its arguments and options means.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases{
      {{"new", "--help"}, {"  dovel new     <name>", "  <name> ", "  --out FILE.html ", "  --force "}},
      {{"delete", "-h"}, {"  dovel delete <id|name>\n", "  <id|name> ", "  --token TOKEN "}},
      {{"data", "-h"}, {"  <json | @file.json | ->  the data: JSON text"}},
      {{"update", "--help"}, {"  dovel update <id|name> <file.html>", "  <file.html> ", "  --note TEXT "}},
      {{"db", "put", "--help"}, {"  dovel db put ", "  <json | @file | -> ", "  --record ID "}},
      {{"help", "db", "get"}, {"  dovel db get ", "  <collection> ", "  --limit N ", "  --order asc|desc "}},
      {{"db", "get", "--help"}, {"exit 3: matching records remain unread; none at all: exit 0 and a note on stderr\n"}},
      {{"db", "-h"}, {"  dovel db put ", "  dovel db get ", "  dovel db delete ", "  --since TS "}},
  };
  for (const auto& [arguments, shown] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    auto result = run(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("USAGE\n")) << result.out;
    // Each expected fragment must appear somewhere in the output; the full texts are not compared.
    for (const auto& text : shown) EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
  }
  auto db = run({"db", "--help"}).out;
  // Help for db lists only the db subcommands, not the top-level delete.
  EXPECT_EQ(db.find("dovel delete <id|name>"), std::string::npos) << db;
  // new is not among the commands that need a token above, and its help lists no --token.
  EXPECT_EQ(run({"new", "-h"}).out.find("--token"), std::string::npos);
  EXPECT_RUN(run({"help", "frobnicate"}), 1, "", "dovel: no command frobnicate — run `dovel help` for the list\n");
  // Extra words after "help" are joined and quoted as one command name, 'delete Clock'.
  EXPECT_RUN(run({"help", "delete", "Clock"}), 1, "",
             "dovel: no command 'delete Clock' — run `dovel help` for the list\n");
  EXPECT_TRUE(hub.requests().empty());
}

// Among other arguments a request for help is a slip: nothing is done.
TEST_F(EntryTest, HelpAmongOtherArgumentsIsAUsageErrorAndDoesNothing) {
  auto tmp = hub.addWidget("Tmp");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"delete", "Tmp", "--help"}, "--help"},    {{"delete", "-h", "--", "Tmp"}, "-h"},
      {{"new", "--help", "foo"}, "--help"},       {{"new", "foo", "--out", "--help"}, "--help"},
      {{"db", "delete", "Tmp", "c", "-h"}, "-h"}, {{"publish", "help.html", "--name", "x", "--help"}, "--help"},
  };
  for (const auto& [arguments, word] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    auto result = run(arguments);
    // Status 2 marks this usage slip, unlike the status 1 of other argument errors.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // The message names the help word, says nothing was done, and shows how to pass that word as a
    // name after "--". It then begins the usage of the command word given first.
    const auto said = "dovel: " + word + " goes alone after the command word; with other arguments nothing is done — " +
                      "a name or value that reads " + word + " goes after --, as in `dovel delete -- " + word + "`\n" +
                      "USAGE\n  dovel " + arguments.front();
    EXPECT_TRUE(result.err.starts_with(said)) << result.err;
  }
  EXPECT_TRUE(hub.requests().empty());
  // The widget survived and no file was written by new or publish.
  ASSERT_EQ(hub.widgets.size(), 1u);
  EXPECT_EQ(hub.widgets[0].manifest.id, tmp);
  for (auto file : {"foo.html", "h.html", "help.html"}) EXPECT_FALSE(std::filesystem::exists(home.work() / file));
}

// An option's value is what follows the option, whatever it reads as.
TEST_F(EntryTest, AnOptionsValueThatReadsAsHelpIsTheValue) {
  writeFile("w.html", "<p>w</p>");
  // "-h" directly after --name is taken as the option's value, not as a request for help.
  auto published = run({"publish", "w.html", "--name", "-h"});
  EXPECT_EQ(published.status, 0) << published.err;
  ASSERT_EQ(hub.widgets.size(), 1u);
  EXPECT_EQ(hub.widgets[0].manifest.name, "-h");
  auto updated = run({"update", hub.widgets[0].manifest.id, "w.html", "--note", "-h"});
  EXPECT_EQ(updated.status, 0) << updated.err;
  // The same holds for --note on update: the version's note is "-h".
  EXPECT_EQ(hub.widgets[0].versions.back().note, "-h");
}

// After "--" every argument is a name, a file or a value, whatever it starts with.
TEST_F(EntryTest, EndOfOptionsLetsANameStartWithDashes) {
  auto help = hub.addWidget("--help");
  auto h = hub.addWidget("-h");
  auto keep = hub.addWidget("keep");
  writeFile("--name.html", "<p>x</p>");
  // After "--", "-h" is the widget name and "1" is the data.
  EXPECT_RUN(run({"data", "--", "-h", "1"}), 0, "", "pushed data to -h\n");
  EXPECT_TRUE(hub.find(h)->data);
  // --name before "--" is still an option. The file after it starts with dashes, and publish
  // prints the new widget's id on standard output.
  EXPECT_RUN(run({"publish", "--name", "Dashes", "--", "--name.html"}), 0, hub.widgets.back().manifest.id + "\n",
             "published Dashes and made it active\n");
  EXPECT_RUN(run({"delete", "--", "--help"}), 0, "", "deleted --help (" + help + ")\n");
  // Only the widget named "--help" was deleted; "keep" remains.
  EXPECT_FALSE(hub.find(help));
  EXPECT_TRUE(hub.find(keep));
}

// A script passes a name after "--", where one that reads as a request for
// help is a name like any other.
TEST_F(EntryTest, AScriptPassesANameThatReadsAsHelpAfterEndOfOptions) {
  hub.addWidget("--help");
  auto keep = hub.addWidget("keep");
  auto shellEnv = env;
  shellEnv["D"] = (buildBin() / "dovel-cli").string();
  // The name comes from the environment, so the shell expands "$name" as a single word after "--".
  shellEnv["name"] = "--help";
  auto chain =
      CLIProcess({"-c", R"("$D" delete -- "$name" && echo deleted)"}, shellEnv, home.work(), false, "/bin/sh").finish();
  EXPECT_EQ(chain.status, 0) << chain.err;
  EXPECT_EQ(chain.out, "deleted\n");
  ASSERT_EQ(hub.widgets.size(), 1u);
  EXPECT_EQ(hub.widgets[0].manifest.id, keep);
}

TEST_F(EntryTest, AServiceThatIsNotAHubIsNamedAsSuch) {
  // On connect the server writes a single non-HTTP banner line. The CLI must report that the
  // address is not an HTTP service, and point to DOVEL_URL and --url.
  TestSocketServer banner([](TestConnection& connection) { connection.write("SSH-2.0-OpenSSH_9.2\r\n"); });
  env["DOVEL_URL"] = banner.baseURL();
  EXPECT_RUN(run({"list"}), 1, "",
             "dovel: what answers at the hub's address does not speak HTTP — check DOVEL_URL or --url\n");
}

}  // namespace
}  // namespace dovel::test
