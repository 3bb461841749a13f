// The built dovel-cli against a real hub (dovel-hub-fixture) over a
// temporary support folder. Skipped when the fixture program is not built.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "PastingShells.hpp"
#include "dovel-cli/ShellWord.hpp"
#include "support/CLIProcess.hpp"

namespace dovel::test {
namespace {

struct FixtureAnnouncement {
  std::int64_t devicePort = 0;
  std::int64_t adminPort = 0;
  std::string writeToken;

  static constexpr auto fields = std::tuple{
      field("devicePort", &FixtureAnnouncement::devicePort),
      field("adminPort", &FixtureAnnouncement::adminPort),
      field("writeToken", &FixtureAnnouncement::writeToken),
  };
};

class RealHubTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(buildBin() / "dovel-hub-fixture")) GTEST_SKIP() << "dovel-hub-fixture is not built";
    startHub({});
  }

  // Starts the hub over the same folder, so with the same token and widgets;
  // `extra` are further arguments (an admin port to take again, say).
  void startHub(const std::vector<std::string>& extra) {
    // The hub keeps its write token where the tool looks for it.
    auto folder = home.tokenFile().parent_path();
    std::vector<std::string> arguments{"--dir", folder.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    hub_ = std::make_unique<CLIProcess>(arguments, home.environment(), home.work(), true,
                                        buildBin() / "dovel-hub-fixture");
    ASSERT_TRUE(hub_->waitForOutput("}\n")) << hub_->errorText();
    auto line = hub_->outputText().substr(0, hub_->outputText().find('\n'));
    auto announced = decodeJSON<FixtureAnnouncement>(line);
    ASSERT_TRUE(announced) << line;
    token = announced->writeToken;
    adminPort = announced->adminPort;
    env = home.environment();
    env["DOVEL_URL"] = "http://127.0.0.1:" + std::to_string(announced->adminPort);
  }

  void TearDown() override {
    if (hub_) stopHub();
  }

  void stopHub() {
    hub_->signal(SIGTERM);
    hub_->finish();
  }

  CLIResult run(const std::vector<std::string>& arguments, const std::optional<std::string>& input = std::nullopt) {
    return runCLI(arguments, env, home.work(), input);
  }

  void writeFile(const std::string& name, const std::string& contents) {
    std::ofstream(home.work() / name, std::ios::binary) << contents;
  }

  std::string readFile(const std::string& name) {
    std::ifstream file(home.work() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  // The one line's id of a successful publish.
  std::string publish(const std::vector<std::string>& arguments) {
    auto result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out.substr(0, result.out.find('\n'));
  }

  // A line run by the shell, with $D the built tool.
  CLIResult shell(const std::string& line) {
    auto shellEnv = env;
    shellEnv["D"] = (buildBin() / "dovel-cli").string();
    return CLIProcess({"-c", line}, shellEnv, home.work(), false, "/bin/sh").finish();
  }

  DovelClient adminClient() { return DovelClient(env["DOVEL_URL"], std::nullopt, token, nullptr); }

  // Starts the hub again over a store an older hub left, holding these
  // widgets (id, name), each at v1: names shaped as ids were taken then.
  void startHubOverOlderStore(const std::vector<std::pair<std::string, std::string>>& widgets) {
    stopHub();
    const auto folder = home.tokenFile().parent_path();
    std::filesystem::remove(folder / "widgets.journal");
    std::string stored;
    for (const auto& [id, name] : widgets) {
      stored += std::string(stored.empty() ? "" : ",") + R"({"manifest":{"id":")" + id + R"(","name":")" + name +
                R"(","refreshMs":1000,"htmlHash":"h","version":1},"html":"<p>x</p>"})";
    }
    std::ofstream(folder / "widgets.json", std::ios::binary) << R"({"activeVersion":1,"widgets":[)" << stored << "]}";
    startHub({});
  }

  // The records a chain's `db get … > backup.json` saved before it stopped.
  std::vector<StoreRecord> backedUp() {
    std::ifstream backup(home.work() / "backup.json");
    auto saved = decodeJSON<StoreRecordsResult>(std::string(std::istreambuf_iterator<char>(backup), {}));
    EXPECT_TRUE(saved);
    return saved ? saved->records : std::vector<StoreRecord>{};
  }

  // The html hashes of the widget's stored versions, oldest first.
  std::vector<std::string> versionHashes(const std::string& id) {
    auto listed = adminClient().listVersions(id);
    if (!listed) return {"(versions not listed)"};
    auto versions = listed->versions;
    std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
    std::vector<std::string> hashes;
    for (const auto& version : versions) hashes.push_back(version.htmlHash);
    return hashes;
  }

  TempHome home;
  std::map<std::string, std::string> env;
  std::string token;
  std::int64_t adminPort = 0;

 private:
  std::unique_ptr<CLIProcess> hub_;
};

TEST_F(RealHubTest, EveryCommandWithTheTokenFromTheSupportFolder) {
  EXPECT_RUN(run({"list"}), 0, "", "(no widgets)\n");
  ASSERT_EQ(run({"new", "Clock"}).status, 0);
  auto published = run({"publish", "clock.html"});
  EXPECT_EQ(published.status, 0);
  EXPECT_EQ(published.err, "published clock and made it active\n");
  auto id = published.out.substr(0, published.out.find('\n'));
  ASSERT_EQ(id.size(), 36u) << published.out;
  EXPECT_RUN(run({"list"}), 0, " * " + id + "  v1  clock\n", "");

  EXPECT_RUN(run({"update", "CLOCK", "clock.html", "--note=fix"}), 0, "", "updated clock (" + id + ") → v2\n");
  auto versions = run({"versions", "clock"});
  EXPECT_EQ(versions.status, 0);
  EXPECT_TRUE(versions.out.starts_with("* v2  ")) << versions.out;
  EXPECT_NE(versions.out.find("  fix\n  v1  "), std::string::npos) << versions.out;
  EXPECT_RUN(run({"set-version", "clock", "1"}), 0, "", "Set clock to v1 (selected as live — history unchanged).\n");
  EXPECT_NE(run({"versions", id}).out.find("* v1  "), std::string::npos);
  EXPECT_RUN(run({"list"}), 0, " * " + id + "  v1 (newest v2)  clock\n", "");
  EXPECT_RUN(run({"icon", "clock", "emoji:⏰"}), 0, "", "Set icon for clock\n");

  EXPECT_RUN(run({"data", "clock", R"({"value":42})"}), 0, "", "pushed data to clock\n");
  EXPECT_RUN(run({"data", "clock", "-"}, std::string("[1, 2]")), 0, "", "pushed data to clock\n");
  auto endpoint = run({"endpoint", "clock"});
  EXPECT_EQ(endpoint.status, 0);
  EXPECT_TRUE(endpoint.out.ends_with("/api/data/" + id + "\n")) << endpoint.out;
  // The token on standard error with its warning, so that the URL alone is captured.
  EXPECT_TRUE(endpoint.err.starts_with("token: " + token + "\n")) << endpoint.err;
  EXPECT_NE(endpoint.err.find("not scoped to this widget"), std::string::npos) << endpoint.err;

  EXPECT_RUN(run({"db", "put", "clock", "runs", R"({"n":1})"}), 0, "", "stored record 1 in collection runs of clock\n");
  EXPECT_RUN(run({"db", "put", "clock", "runs", "2"}), 0, "", "stored record 2 in collection runs of clock\n");
  auto records = run({"db", "get", "clock", "runs", "--order", "asc", "--limit=1"});
  EXPECT_EQ(records.status, 3);  // record 2 is unread
  EXPECT_TRUE(records.out.starts_with(R"({"records":[{"id":1,"body":{"n":1},"ts":)")) << records.out;
  EXPECT_EQ(records.out.find(R"("id":2)"), std::string::npos) << records.out;
  EXPECT_RUN(run({"db", "delete", "clock", "runs", "--record=one"}), 1, "",
             "dovel: --record takes a record id, a whole number from 1 (got one)\n");
  EXPECT_RUN(run({"db", "delete", "clock", "runs", "--record", "1"}), 0, "",
             "deleted record 1 from collection runs of clock\n");
  // A record id the collection lacks is a slip, not a delete done.
  EXPECT_RUN(
      run({"db", "delete", "clock", "runs", "--record", "1"}), 1, "",
      "dovel: no record 1 in collection runs of clock — nothing was deleted; `dovel db get` lists its records' ids\n");
  EXPECT_RUN(run({"db", "delete", "clock", "runs"}), 0, "", "deleted 1 record from collection runs of clock\n");

  EXPECT_RUN(run({"active", "clock"}), 0, "", "now showing clock\n");
  EXPECT_RUN(run({"status"}), 0, "No iPhone paired.\n", "");
  EXPECT_RUN(run({"delete", "clock"}), 0, "", "deleted clock (" + id + ")\n");
  EXPECT_RUN(run({"list"}), 0, "", "(no widgets)\n");
}

// Each line is run by the shell, with $D the built tool. Each is a slip that
// once ran as something wider than meant; each must fail, say why, and
// leave every record and widget as it was.
TEST_F(RealHubTest, SlipsAreRefusedAndLeaveRecordsAndWidgetsUntouched) {
  writeFile("clock.html", "<p>clock</p>");
  publish({"publish", "clock.html", "--name", "Clock"});
  for (auto body : {"1", "2", "3"}) ASSERT_EQ(run({"db", "put", "Clock", "temps", body}).status, 0);
  ASSERT_EQ(run({"db", "put", "Clock", "keep", R"({"k":1})"}).status, 0);
  auto snapshot = [&] {
    return run({"list"}).out + run({"versions", "Clock"}).out + run({"db", "get", "Clock", "temps"}).out +
           run({"db", "get", "Clock", "keep"}).out;
  };
  const auto before = snapshot();
  // A one-key slip of the port: a resolver keeping 16 bits would reach this hub.
  const auto wrapped = "http://localhost:" + std::to_string(adminPort + 65536);
  const std::string refresh = "--refresh takes a refresh interval in milliseconds, a whole number from 0";
  const std::vector<std::pair<std::string, std::string>> slips{
      {R"("$D" db delete Clock temps --id 2)",
       "unknown option --id (a record id goes in --record) — run `dovel db delete --help`"},
      {R"("$D" db delete Clock temps --id=16)",
       "unknown option --id (a record id goes in --record) — run `dovel db delete --help`"},
      {R"("$D" db get Clock keep > /dev/full && "$D" db delete Clock keep)",
       "cannot write the output: No space left on device"},
      {R"("$D" db get Clock keep >&- && "$D" db delete Clock keep)", "cannot write the output: Bad file descriptor"},
      {R"("$D" db put Clock temps '{"t":9}' --record abc)",
       "--record takes a record id, a whole number from 1 (got abc)"},
      {R"("$D" update Clock clock.html --refresh -5)", refresh + " (got -5)"},
      {R"("$D" update Clock clock.html --refresh abc)", refresh + " (got abc)"},
      {R"("$D" db get Clock temps --limit 0 > saved.json && "$D" db delete Clock temps)",
       "--limit takes a number of records from 1 to 1000 (got 0)"},
      {R"("$D" publish clock.html --name First --name Second)", "--name is given more than once — give it once"},
      {R"("$D" db put Clock temps '{"t":9}' --record 999 --record 1)",
       "--record is given more than once — give it once"},
      {R"("$D" db delete Clock temps --url )" + wrapped,
       "invalid URL " + wrapped +
           " — the hub's address is http://HOST:PORT, with a port up to 65535 and nothing after it"},
      {R"("$D" db delete Clock '')",
       "the collection name is empty — name a collection, as in `dovel db get Clock temps`"},
      {R"("$D" db delete Clock 'temps --record 2')",
       "'temps --record 2' is not a collection name the hub can hold — it takes 1 to 64 letters, digits, \"_\" or "
       "\"-\", as in `dovel db get Clock temps`"},
      {R"("$D" db get Clock 'temps/x' > saved.json && "$D" db delete Clock temps)",
       "temps/x is not a collection name the hub can hold — it takes 1 to 64 letters, digits, \"_\" or \"-\", as "
       "in `dovel db get Clock temps`"},
      {R"sh("$D" publish clock.html --name "$(printf '\342\200\203\342\200\213')")sh",
       "--name takes a widget name that is not blank (got $'\\xe2\\x80\\x83\\xe2\\x80\\x8b')"},
  };
  for (const auto& [line, error] : slips) {
    SCOPED_TRACE(line);
    auto result = shell(line);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dovel: " + error + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(snapshot(), before);
  }
}

// A read that the hub cut short at its size bound never passes for the
// whole collection: "back up, then clear" stops with every record kept, and
// the command the tool names to read on reads the rest.
TEST_F(RealHubTest, ACutAnswerStopsTheChainAndNamesHowToReadOn) {
  writeFile("w.html", "<p>w</p>");
  auto id = publish({"publish", "w.html", "--name", "Big"});
  // Nine records of about 1 MB: more than the 8 MiB one answer holds.
  const JSONValue body(std::string(1'000'000, 'x'));
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(adminClient().storePutAdmin({.id = id, .collection = "log", .body = body}));

  auto chain = shell(R"("$D" db get Big log --limit 1000 > backup.json && "$D" db delete Big log)");
  EXPECT_EQ(chain.status, 3);
  EXPECT_EQ(chain.err,
            "the hub cut this answer short at its size bound: it holds 8 records, and more match — a newest-first "
            "read cannot go on from here: read oldest first with `dovel db get Big log --order asc --limit 1000` and "
            "go on as it then says\n");
  EXPECT_EQ(backedUp().size(), 8u);

  auto oldestFirst = run({"db", "get", "Big", "log", "--order", "asc", "--limit", "1000"});
  EXPECT_EQ(oldestFirst.status, 3);
  auto named = oldestFirst.err.find("`dovel db get Big log --order asc --since ");
  ASSERT_NE(named, std::string::npos) << oldestFirst.err;
  auto command = oldestFirst.err.substr(named + 1, oldestFirst.err.find('`', named + 1) - named - 1);
  EXPECT_TRUE(command.ends_with(" --limit 1000")) << command;
  auto rest = shell("\"$D\" " + command.substr(6));
  EXPECT_EQ(rest.status, 0);
  EXPECT_EQ(rest.err, "");
  std::set<std::int64_t> ids;
  for (const auto* read : {&oldestFirst, &rest}) {
    auto records = decodeJSON<StoreRecordsResult>(read->out);
    ASSERT_TRUE(records) << read->out.substr(0, 200);
    for (const auto& record : records->records) ids.insert(record.id);
  }
  EXPECT_EQ(ids, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_RUN(run({"db", "delete", "Big", "log"}), 0, "", "deleted 9 records from collection log of Big\n");
}

// An answer that leaves matching records unread, whatever ended it (here
// the hub's default count, then a limit), never passes for the whole
// collection: "back up, then clear" stops with every record kept, and the
// note says how to read on, keeping the limit asked for.
TEST_F(RealHubTest, AnAnswerThatLeavesRecordsUnreadStopsTheChain) {
  writeFile("w.html", "<p>w</p>");
  auto id = publish({"publish", "w.html", "--name", "Small"});
  // In parallel, as the hub takes them.
  std::vector<std::future<bool>> puts;
  for (int worker = 0; worker < 4; ++worker) {
    puts.push_back(std::async(std::launch::async, [&, worker] {
      auto hub = adminClient();
      for (int i = worker; i < 150; i += 4) {
        if (!hub.storePutAdmin({.id = id, .collection = "log", .body = JSONValue(double(i))})) return false;
      }
      return true;
    }));
  }
  for (auto& put : puts) ASSERT_TRUE(put.get());

  auto chain = shell(R"("$D" db get Small log > backup.json && "$D" db delete Small log)");
  EXPECT_EQ(chain.status, 3);
  EXPECT_EQ(chain.err,
            "this answer holds 100 records, as many as asked for (100 unless --limit), and more match — a "
            "newest-first read cannot go on from here: read oldest first with `dovel db get Small log --order asc` "
            "and go on as it then says\n");
  EXPECT_EQ(backedUp().size(), 100u);
  EXPECT_EQ(adminClient().storeQueryAdmin({.id = id, .collection = "log", .limit = 1000})->result.records.size(), 150u);

  auto oldest = run({"db", "get", "Small", "log", "--order=asc", "--limit", "50"});
  EXPECT_EQ(oldest.status, 3);
  auto records = decodeJSON<StoreRecordsResult>(oldest.out);
  ASSERT_TRUE(records);
  auto ts = decimalText(records->records.back().ts);
  EXPECT_EQ(oldest.err,
            "this answer holds 50 records, as many as asked for, and more match — read on with `dovel db "
            "get Small log --order asc --since " +
                ts + " --limit 50`, which begins again with the last record here (stamped " + ts + "): skip it\n");
  // Exactly as many as match: nothing is left unread.
  auto whole = run({"db", "get", "Small", "log", "--limit", "150"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "");
}

TEST_F(RealHubTest, TheStarterFilesCommentNamesACommandThatWorks) {
  ASSERT_EQ(run({"new", "My Clock"}).status, 0);
  ASSERT_EQ(run({"publish", "my-clock.html", "--name", "My Clock"}).status, 0);
  std::ifstream file(home.work() / "my-clock.html");
  std::string line;
  while (std::getline(file, line) && line.find("dovel data ") == std::string::npos) {
  }
  auto command = line.substr(line.find("dovel data ") + 6);
  ASSERT_EQ(command, R"(data 'My Clock' '{"value":42}')");
  auto pushed = shell("\"$D\" " + command);
  EXPECT_RUN(pushed, 0, "", "pushed data to 'My Clock'\n");
}

TEST_F(RealHubTest, Failures) {
  writeFile("w.html", "<p>w</p>");
  auto twin = publish({"publish", "w.html", "--name", "Twin"});
  // The hub refuses a name that reads as one it holds, for the tool as for any other client.
  for (std::string name : {"twin", "TWIN ", "Tw\u200bin", "\uff34win", "Twin\u200c", "Tw\u200din", "Twin\ufe0f",
                           "Twin\u2028", "\ufff9Twin\ufffb", "Tw\U00013430in"}) {
    EXPECT_RUN(run({"publish", "w.html", "--name", name}), 1, "",
               "dovel: a widget named Twin already exists — " + std::string(kNameAsReadRule) + "; `dovel update " +
                   twin + " w.html` changes its code, or choose another --name\n");
  }
  // A family joined into one glyph and its members side by side are two
  // names; a heart in emoji style and in text style are one.
  publish({"publish", "w.html", "--name", "\U0001f468\u200d\U0001f469\u200d\U0001f467"});
  publish({"publish", "w.html", "--name", "\U0001f468\U0001f469\U0001f467"});
  auto heart = publish({"publish", "w.html", "--name", "\u2764"});
  EXPECT_RUN(run({"publish", "w.html", "--name", "\u2764\ufe0f"}), 1, "",
             "dovel: a widget named \u2764 already exists — " + std::string(kNameAsReadRule) + "; `dovel update " +
                 heart + " w.html` changes its code, or choose another --name\n");
  auto other = DovelClient(env["DOVEL_URL"], std::nullopt, token, nullptr)
                   .publishWidget({.name = "twin", .html = "<p>w</p>", .source = WidgetSource::cli});
  ASSERT_FALSE(other);
  EXPECT_EQ(std::get<DovelClientError>(other.error()), DovelClientError::nameTaken("Twin", twin));

  EXPECT_RUN(run({"delete", "nope"}), 1, "", "dovel: no widget matching nope (try `dovel list`)\n");
  // By id.
  auto listed = run({"list"}).out;
  auto firstId = listed.substr(3, 36);
  auto badJSON = run({"data", firstId, "{oops"});
  EXPECT_EQ(badJSON.status, 1);
  EXPECT_TRUE(badJSON.err.starts_with("dovel: The given data was not valid JSON")) << badJSON.err;
  EXPECT_RUN(run({"data", firstId, "@missing.json"}), 1, "",
             "dovel: cannot read missing.json (No such file or directory)\n");
  EXPECT_RUN(run({"publish", "missing.html"}), 1, "",
             "dovel: cannot read HTML file missing.html (No such file or directory)\n");
  EXPECT_RUN(run({"set-version", firstId, "7"}), 1, "",
             "dovel: not found (404) — the widget has no such version; list its versions first\n");

  for (int i = 0; i < 5; ++i) publish({"publish", "w.html", "--name", "w" + std::to_string(i)});
  EXPECT_RUN(run({"publish", "w.html"}), 1, "", "dovel: rejected (409) — likely the 9-widget cap; delete one first\n");

  env["DOVEL_TOKEN"] = "stale";
  EXPECT_RUN(run({"list"}), 1, "",
             "dovel: unauthorized (401) — wrong/expired write token; is the Dovel app running?\n");
  env.erase("DOVEL_TOKEN");

  auto url = env["DOVEL_URL"];
  stopHub();
  EXPECT_RUN(run({"list"}), 1, "", "dovel: could not connect to " + url.substr(7) + " (Connection refused)\n");
}

// Every lookup by name follows the hub's name rule, so a name typed as it
// reads finds the one widget that holds it.
TEST_F(RealHubTest, ANameFindsTheWidgetWhoseNameReadsAsIt) {
  writeFile("w.html", "<p>w</p>");
  const std::vector<std::pair<std::string, std::string>> typedAndHeld{
      {"Cafe\u0301", "Caf\u00e9"}, {" Caf\u00e9", "Caf\u00e9"},   {"Bob's Tasks", "Bob\u2019s Tasks"},
      {"Cpu Temp", "Cpu  Temp"},   {"CPU-Temp", "CPU\u2013Temp"}, {"Notes", "\uff2e\uff4f\uff54\uff45\uff53"},
  };
  for (const auto& [typed, held] : typedAndHeld) {
    if (run({"data", held, "{}"}).status != 0) publish({"publish", "w.html", "--name", held});
  }
  for (const auto& [typed, held] : typedAndHeld) {
    SCOPED_TRACE(typed);
    EXPECT_RUN(run({"data", typed, "{}"}), 0, "", "pushed data to " + shellWord(held) + "\n");
    EXPECT_EQ(run({"db", "put", typed, "notes", "{}"}).status, 0);
    EXPECT_EQ(run({"versions", typed}).status, 0);
  }
  // A watch of a name the hub holds in another form updates that widget.
  CLIProcess watch({"watch", "w.html", "--name", "Bob's Tasks", "--refresh", "900"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();
  EXPECT_TRUE(watch.errorText().starts_with("watching w.html → updating existing 'Bob'\\''s Tasks' ("))
      << watch.errorText();
  EXPECT_TRUE(run({"versions", "Bob\u2019s Tasks"}).out.starts_with("* v2  "));
}

// A pasted name reaches only its own widget. No widget may take a name that
// reads as an id, from the tool or an agent; a store written before that
// rule that holds one widget named with another's id keeps both, and that
// text, pasted, acts on neither and names both.
TEST_F(RealHubTest, ANameThatReadsAsAnotherWidgetsIdReachesNeither) {
  writeFile("i.html", "<p>w</p>");
  const auto weather = publish({"publish", "i.html", "--name", "Weather"});
  ASSERT_EQ(weather.size(), 36u);
  ASSERT_EQ(run({"db", "put", "Weather", "log", R"({"t":21})"}).status, 0);
  const auto weatherRecords = run({"db", "get", "Weather", "log"}).out;
  ASSERT_NE(weatherRecords.find(R"({"t":21})"), std::string::npos) << weatherRecords;

  const std::string refusal = "name reads as a widget's id (8-4-4-4-12 hexadecimal digits)";
  auto byTool = run({"publish", "i.html", "--name", weather});
  EXPECT_NE(byTool.status, 0);
  EXPECT_NE(byTool.err.find(refusal), std::string::npos) << byTool.err;
  auto mcpEnvironment = env;
  mcpEnvironment["DOVEL_TOKEN"] = token;
  CLIProcess agent({}, mcpEnvironment, home.work(), true, buildBin() / "dovel-mcp");
  agent.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"publish_widget","arguments":)"
              R"({"name":")" +
              weather + R"(","html":"<p>t</p>"}}})" + "\n");
  agent.closeInput();
  auto byAgent = agent.finish();
  EXPECT_NE(byAgent.out.find(R"("isError":true)"), std::string::npos) << byAgent.out;
  EXPECT_NE(byAgent.out.find(refusal), std::string::npos) << byAgent.out;
  EXPECT_RUN(run({"list"}), 0, " * " + weather + "  v1  Weather\n", "");

  // A store from before the rule, holding the pair.
  stopHub();
  const std::string twin = "5d0c2f4e-7b1a-4e9c-a3d8-6f2e1b0c9a7d";
  const auto folder = home.tokenFile().parent_path();
  std::filesystem::remove(folder / "widgets.journal");
  std::ofstream(folder / "widgets.json", std::ios::binary)
      << R"({"activeVersion":1,"widgets":[{"manifest":{"id":")" << weather
      << R"(","name":"Weather","refreshMs":1000,"htmlHash":"h1","version":1},"html":"<p>w</p>"},)"
      << R"({"manifest":{"id":")" << twin << R"(","name":")" << weather
      << R"(","refreshMs":1000,"htmlHash":"h2","version":1},"html":"<p>t</p>"}]})";
  startHub({});
  auto listed = run({"list"});
  EXPECT_NE(listed.out.find(twin + "  v1  " + weather + "\n"), std::string::npos) << listed.out;

  EXPECT_RUN(run({"delete", weather}), 1, "",
             "dovel: " + weather + " is the id of " + weather + " (Weather) and the name of " + twin + " (" + weather +
                 ") — nothing was done; pass the first by its name, the other by its id\n");
  EXPECT_EQ(run({"list"}).out, listed.out);
  EXPECT_EQ(run({"db", "get", "Weather", "log"}).out, weatherRecords);
  // Each by what names it alone.
  EXPECT_RUN(run({"delete", twin}), 0, "", "deleted " + weather + " (" + twin + ")\n");
  EXPECT_RUN(run({"delete", weather}), 0, "", "deleted Weather (" + weather + ")\n");
}

// Names kept from before can chain: a is named with b's id and b with c's,
// so neither of b's words reaches it; in a ring, d named with e's id and e
// with d's, no word reaches either. The advice never sends a person to a
// word that does not reach: it names the word for each widget one reaches,
// and for each other the widget to delete first, by a word that reaches it
// or, when none does, from the Dovel app (which acts by id); followed, it
// reaches the widget.
TEST_F(RealHubTest, AdviceOnAWidgetNoWordReachesSaysWhatDoes) {
  stopHub();
  const std::string a = "0a000000-0000-4000-8000-000000000001", b = "0b000000-0000-4000-8000-000000000002",
                    c = "0c000000-0000-4000-8000-000000000003", d = "0d000000-0000-4000-8000-000000000004",
                    e = "0e000000-0000-4000-8000-000000000005";
  const auto folder = home.tokenFile().parent_path();
  std::filesystem::remove(folder / "widgets.journal");
  std::string widgets;
  for (const auto& [id, name] :
       std::vector<std::pair<std::string, std::string>>{{a, b}, {b, c}, {c, "Clock"}, {d, e}, {e, d}}) {
    widgets += std::string(widgets.empty() ? "" : ",") + R"({"manifest":{"id":")" + id + R"(","name":")" + name +
               R"(","refreshMs":1000,"htmlHash":"h","version":1},"html":"<p>x</p>"})";
  }
  std::ofstream(folder / "widgets.json", std::ios::binary) << R"({"activeVersion":1,"widgets":[)" << widgets << "]}";
  startHub({});
  writeFile("w.html", "<p>new</p>");
  const std::string keep = "; to keep a widget you delete, publish it again under another name first\n";
  const auto noWord = [](const std::string& id, const std::string& name, const std::string& holder,
                         const std::string& way) {
    return "no word reaches " + id + " (" + name + ") while " + holder + " (" + id +
           ") holds its id as a name: " + "delete that widget first (" + way + "), then " + id + " reaches it";
  };
  const auto inApp = [](const std::string& id, const std::string& name) {
    return id + " (" + name + ") from its menu in the Dovel app";
  };
  EXPECT_RUN(run({"update", b, "w.html"}), 1, "",
             "dovel: " + b + " is the id of " + b + " (" + c + ") and the name of " + a + " (" + b +
                 ") — nothing was done; " + noWord(b, c, a, "`dovel delete " + a + "`") + "; pass " + a + " for " + a +
                 " (" + b + ")" + keep);
  EXPECT_RUN(run({"update", c, "w.html"}), 1, "",
             "dovel: " + c + " is the id of " + c + " (Clock) and the name of " + b + " (" + c +
                 ") — nothing was done; pass Clock for " + c + " (Clock); " +
                 noWord(b, c, a, "`dovel delete " + a + "`") + keep);
  EXPECT_RUN(run({"update", d, "w.html"}), 1, "",
             "dovel: " + d + " is the id of " + d + " (" + e + ") and the name of " + e + " (" + d +
                 ") — nothing was done; " + noWord(d, e, e, inApp(e, d)) + "; " + noWord(e, d, d, inApp(d, e)) + keep);

  EXPECT_RUN(run({"delete", a}), 0, "", "deleted " + b + " (" + a + ")\n");
  EXPECT_RUN(run({"update", b, "w.html"}), 0, "", "updated " + c + " (" + b + ") → v2\n");
  // The app deletes by id, as the administration API does.
  ASSERT_TRUE(adminClient().deleteWidget(e));
  EXPECT_RUN(run({"update", d, "w.html"}), 0, "", "updated " + e + " (" + d + ") → v2\n");
}

// watch finds its widget as every other command does: a word that is one
// widget's id and another's name, given as --name or as the file's name,
// acts on neither and names both; the words the message gives reach each.
TEST_F(RealHubTest, AWatchOfAWordThatNamesTwoWidgetsActsOnNeither) {
  const std::string weather = "3f2a9c1e-8b4d-4e7f-a6c5-1d2e3f4a5b6c", twin = "5d0c2f4e-7b1a-4e9c-a3d8-6f2e1b0c9a7d";
  startHubOverOlderStore({{weather, "Weather"}, {twin, weather}});
  writeFile("w.html", "<p>new</p>");
  writeFile(weather + ".html", "<p>new</p>");
  const auto before = run({"list"}).out;
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"watch", "w.html", "--name", weather}, {"watch", weather + ".html"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    CLIProcess watch(arguments, env, home.work());
    // A watch that took a widget runs on until stopped.
    if (watch.waitForError("Ctrl-C to stop\n")) watch.signal(SIGTERM);
    EXPECT_RUN(watch.finish(), 1, "",
               "dovel: " + weather + " is the id of " + weather + " (Weather) and the name of " + twin + " (" +
                   weather + ") — nothing was done; pass the first by its name, the other by its id\n");
    EXPECT_EQ(run({"list"}).out, before);
  }
  for (const auto& [word, id] : std::vector<std::pair<std::string, std::string>>{{"Weather", weather}, {twin, twin}}) {
    CLIProcess watch({"watch", "w.html", "--name", word}, env, home.work());
    ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();
    EXPECT_TRUE(watch.errorText().starts_with("watching w.html → updating existing " + word + " (" + id + ")\n"))
        << watch.errorText();
  }
  const auto after = run({"list"}).out;
  EXPECT_NE(after.find(weather + "  v2  Weather\n"), std::string::npos) << after;
  EXPECT_NE(after.find(twin + "  v2  " + weather + "\n"), std::string::npos) << after;
}

// A publish refused for a taken name names the command that changes the
// holder's code by a word that reaches it: not its id while another widget
// holds that id as its name. Followed, it updates that widget alone.
TEST_F(RealHubTest, TheAdviceOnATakenNameNamesAWordThatReachesItsHolder) {
  const std::string weather = "3f2a9c1e-8b4d-4e7f-a6c5-1d2e3f4a5b6c", twin = "5d0c2f4e-7b1a-4e9c-a3d8-6f2e1b0c9a7d";
  startHubOverOlderStore({{weather, "Weather"}, {twin, weather}});
  writeFile("w.html", "<p>new</p>");
  auto refused = run({"publish", "w.html", "--name", "WEATHER"});
  EXPECT_RUN(refused, 1, "",
             "dovel: a widget named Weather already exists — " + std::string(kNameAsReadRule) +
                 "; `dovel update Weather w.html` changes its code, or choose another --name\n");
  auto command = refused.err.substr(refused.err.find('`') + 1);
  command = command.substr(0, command.find('`'));
  ASSERT_TRUE(command.starts_with("dovel ")) << refused.err;
  EXPECT_RUN(shell("\"$D\" " + command.substr(6)), 0, "", "updated Weather (" + weather + ") → v2\n");
  EXPECT_NE(run({"list"}).out.find(twin + "  v1  " + weather + "\n"), std::string::npos);
}

// Bytes that are not UTF-8 never name, find or feed a widget: each argument
// the hub would read as text is refused, by name, before anything is sent.
TEST_F(RealHubTest, ArgumentsThatAreNotUTF8AreRefusedBeforeAnythingIsSent) {
  writeFile("w.html", "<p>w</p>");
  writeFile("Caf\xe9.html", "<p>w</p>");
  publish({"publish", "w.html", "--name", "Caf\u00e9"});
  ASSERT_EQ(run({"db", "put", "Caf\u00e9", "temps", "1"}).status, 0);
  auto snapshot = [&] { return run({"list"}).out + run({"db", "get", "Caf\u00e9", "temps"}).out; };
  const auto before = snapshot();
  const std::string why =
      " — the hub reads names, notes and JSON as UTF-8: type it in a UTF-8 terminal, or give its UTF-8 bytes as "
      "$'…'\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
      {{"publish", "w.html", "--name", "Caf\xe9"}, "--name is not UTF-8 text (got $'Caf\\xe9')"},
      {{"publish", "Caf\xe9.html"},
       "the file's name, the widget's name without --name, is not UTF-8 text (got $'Caf\\xe9')"},
      {{"watch", "w.html", "--name", "\xff"}, "--name is not UTF-8 text (got $'\\xff')"},
      {{"delete", "Caf\xe8"}, "<id|name> is not UTF-8 text (got $'Caf\\xe8')"},
      {{"data", "\xff", "{}"}, "<id|name> is not UTF-8 text (got $'\\xff')"},
      {{"data", "Caf\u00e9", "{\"a\":\"\xff\"}"}, "<json | @file | -> is not UTF-8 text (got $'{\"a\":\"\\xff\"}')"},
      {{"active", "\xff"}, "<id|name> is not UTF-8 text (got $'\\xff')"},
      {{"endpoint", "\xff"}, "<id|name> is not UTF-8 text (got $'\\xff')"},
      {{"update", "Caf\u00e9", "w.html", "--note", "n\xff"}, "--note is not UTF-8 text (got $'n\\xff')"},
      {{"icon", "Caf\u00e9", "emoji:\xff"}, "<SPEC> is not UTF-8 text (got $'emoji:\\xff')"},
      {{"publish", "w.html", "--name", "x", "--icon", "emoji:\xff"}, "--icon is not UTF-8 text (got $'emoji:\\xff')"},
      {{"db", "get", "Caf\xe9", "temps"}, "<id|name> is not UTF-8 text (got $'Caf\\xe9')"},
      {{"db", "delete", "Caf\xe9", "temps"}, "<id|name> is not UTF-8 text (got $'Caf\\xe9')"},
      {{"new", "Jo\xff"}, "<name> is not UTF-8 text (got $'Jo\\xff')"},
  };
  for (const auto& [arguments, error] : refused) {
    SCOPED_TRACE(error);
    EXPECT_RUN(run(arguments), 1, "", "dovel: " + error + why);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(std::filesystem::exists(home.work() / "jo.html"));
}

// What is drawn prints as itself, an emoji's style selector and joiners
// inside an emoji sequence too; what shows nothing prints escaped, as one
// code point for people and as valid JSON in a JSON answer.
TEST_F(RealHubTest, WhatIsDrawnPrintsAsItselfAndOnlyWhatShowsNothingIsEscaped) {
  writeFile("w.html", "<p>w</p>");
  const std::vector<std::pair<std::string, std::string>> namesAndListed{
      {"\u2600\ufe0f Weather", "'\u2600\ufe0f Weather'"},
      {"\U0001f468\u200d\U0001f469\u200d\U0001f467 1\ufe0f\u20e3",
       "'\U0001f468\u200d\U0001f469\u200d\U0001f467 1\ufe0f\u20e3'"},
      {"Hi\U00013430ero", "$'Hi\\xf0\\x93\\x90\\xb0ero'"},
      {"Jo\u200diner", "$'Jo\\xe2\\x80\\x8diner'"},
  };
  for (const auto& [name, listed] : namesAndListed) {
    publish({"publish", "w.html", "--name", name, "--icon", "emoji:\u2764\ufe0f"});
  }
  auto list = run({"list"}).out;
  for (const auto& [name, listed] : namesAndListed) {
    EXPECT_NE(list.find("  " + listed + "\n"), std::string::npos) << list;
    // The name finds its widget.
    EXPECT_EQ(run({"versions", name}).status, 0);
  }
  std::string manyJoiners;
  for (int i = 0; i < 20'000; ++i) manyJoiners += "\u200d";
  ASSERT_EQ(run({"db", "put", "\u2600\ufe0f Weather", "notes", R"({"t":"I ❤️ it","h":"Hi𓐰ero"})"}).status, 0);
  ASSERT_EQ(run({"db", "put", "\u2600\ufe0f Weather", "long", "{\"t\":\"a" + manyJoiners + "\"}"}).status, 0);
  auto notes = run({"db", "get", "\u2600\ufe0f Weather", "notes"});
  EXPECT_EQ(notes.status, 0) << notes.err;
  EXPECT_NE(notes.out.find(R"("t":"I ❤️ it")"), std::string::npos) << notes.out;
  EXPECT_NE(notes.out.find(R"("h":"Hi\ud80d\udc30ero")"), std::string::npos) << notes.out;
  EXPECT_TRUE(decodeJSON<StoreRecordsResult>(notes.out)) << notes.out;
  // Twenty thousand joiners that join nothing, each escaped, read back as they were put.
  auto longRecord = run({"db", "get", "\u2600\ufe0f Weather", "long"});
  std::string escaped;
  for (int i = 0; i < 20'000; ++i) escaped += "\\u200d";
  EXPECT_NE(longRecord.out.find("{\"t\":\"a" + escaped + "\"}"), std::string::npos);
  auto saved = decodeJSON<StoreRecordsResult>(longRecord.out);
  ASSERT_TRUE(saved && saved->records.size() == 1u) << longRecord.out.substr(0, 200);
  EXPECT_EQ(saved->records.front().body, JSONValue(JSONValue::Object{{"t", "a" + manyJoiners}}));
}

// A name typed with a backslash and one holding the character its escape
// stands for list apart, each as bash reads it back to the widget it names
// in any locale; a listed escape pasted between plain quotes finds nothing,
// and says why.
TEST_F(RealHubTest, NamesThatPrintEscapedListOneToOne) {
  writeFile("w.html", "<p>w</p>");
  const std::string typed = "Zw\\u200bsp";
  const std::string unseen = "Zw\u200bsp";
  auto typedId = publish({"publish", "w.html", "--name", typed});
  auto unseenId = publish({"publish", "w.html", "--name", unseen});
  auto list = run({"list"}).out;
  EXPECT_NE(list.find(typedId + "  v1  'Zw\\u200bsp'\n"), std::string::npos) << list;
  const std::string listed = "$'Zw\\xe2\\x80\\x8bsp'";
  EXPECT_NE(list.find(unseenId + "  v1  " + listed + "\n"), std::string::npos) << list;

  auto bash = [&](const std::string& line, const std::string& locale = "C.UTF-8") {
    auto shellEnv = env;
    shellEnv["D"] = (buildBin() / "dovel-cli").string();
    shellEnv["LC_ALL"] = locale;
    return CLIProcess({"-c", line}, shellEnv, home.work(), false, "/bin/bash").finish();
  };
  // Pasted as listed where bash would read \u literally.
  EXPECT_EQ(bash(R"("$D" delete )" + listed, "C").status, 0);
  list = run({"list"}).out;
  EXPECT_EQ(list.find(unseenId), std::string::npos) << list;
  EXPECT_NE(list.find(typedId), std::string::npos) << list;

  EXPECT_EQ(bash(R"("$D" delete 'Zw\u200bsp')").status, 0);
  publish({"publish", "w.html", "--name", unseen});
  EXPECT_RUN(bash(R"("$D" versions 'Zw\u200bsp')"), 1, "",
             "dovel: no widget matching 'Zw\\u200bsp' (try `dovel list`) — a name with characters that show nothing "
             "lists as $'…' with them escaped: paste it whole, $ included, or pass the widget's id\n");
  EXPECT_EQ(run({"versions", unseen}).status, 0);
}

// zsh reads a bare word that starts with "=" as a command's path: a listed
// "=cat" pasted into a delete must not reach the widget named /usr/bin/cat.
TEST_F(RealHubTest, APastedDeleteOfANameStartingWithEqualsKeepsTheCommandsNamesake) {
  if (auto why = whyNoPastingShells(); !why.empty()) GTEST_SKIP() << why;
  writeFile("w.html", "<p>w</p>");
  auto path = publish({"publish", "w.html", "--name", "/usr/bin/cat"});
  auto equals = publish({"publish", "w.html", "--name", "=cat"});
  ASSERT_EQ(run({"db", "put", "/usr/bin/cat", "log", R"({"t":21})"}).status, 0);
  auto list = run({"list"}).out;
  const auto line = list.substr(list.find(equals));
  const auto form = line.substr(line.find("  v1  ") + 6, line.find('\n') - line.find("  v1  ") - 6);
  EXPECT_EQ(form, "'=cat'");
  for (const auto& shell : pastingShells()) {
    auto shellEnv = env;
    shellEnv["D"] = (buildBin() / "dovel-cli").string();
    auto pasted = runPasted(shell, {"\"$D\" delete " + form}, "C.UTF-8", shellEnv, home.work());
    EXPECT_NE(pasted.err.find("deleted '=cat' (" + equals + ")\n"), std::string::npos) << shell.label() << pasted.err;
    equals = publish({"publish", "w.html", "--name", "=cat"});
  }
  auto kept = run({"db", "get", path, "log"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(kept.out.starts_with(R"({"records":[{"id":1,"body":{"t":21},"ts":)")) << kept.out;
}

// An empty collection is a result: a read of it prints no records with
// status 0 and notes on standard error that it holds none (a mistyped name
// reads as an empty collection), so a "set -e" loop that backs up each
// collection goes on past it; a read of a collection that holds records,
// none of them since the time asked, has no note.
TEST_F(RealHubTest, AnEmptyCollectionIsAResultWithANote) {
  writeFile("w.html", "<p>w</p>");
  publish({"publish", "w.html", "--name", "Clock"});
  ASSERT_EQ(run({"db", "put", "Clock", "nums", "1"}).status, 0);
  const std::string none =
      " holds no records: nothing was read (a mistyped collection name reads as an empty "
      "collection)\n";
  EXPECT_RUN(run({"db", "get", "Clock", "numz"}), 0, "{\"records\":[]}\n", "collection numz of Clock" + none);
  EXPECT_RUN(run({"db", "get", "Clock", "numz", "--since", "1"}), 0, "{\"records\":[]}\n",
             "collection numz of Clock" + none);
  EXPECT_RUN(run({"db", "get", "Clock", "nums", "--since", "99999999999"}), 0, "{\"records\":[]}\n", "");
  auto loop = shell(R"(set -e; for c in numz nums; do "$D" db get Clock "$c" > "$c.json"; done; echo all)");
  EXPECT_EQ(loop.status, 0) << loop.err;
  EXPECT_EQ(loop.out, "all\n");
  EXPECT_EQ(readFile("numz.json"), "{\"records\":[]}\n");
  EXPECT_TRUE(readFile("nums.json").starts_with(R"({"records":[{"id":1,"body":1,)"));
  EXPECT_RUN(run({"db", "delete", "Clock", "numz"}), 0, "",
             "collection numz of Clock holds no records: nothing was deleted (a mistyped collection name reads as an "
             "empty collection)\n");
  auto kept = run({"db", "get", "Clock", "nums"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(kept.out.starts_with(R"({"records":[{"id":1,"body":1,)")) << kept.out;
}

TEST_F(RealHubTest, WatchRepublishesOnSaveAndKeepsGoingAfterAFailedReload) {
  auto save = [&](const std::string& contents, int seconds) {
    writeFile("clock.html", contents);
    timespec times[2] = {{4000000000 + seconds, 0}, {4000000000 + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home.work() / "clock.html").c_str(), times, 0), 0);
  };
  save("<p>1</p>", 0);
  CLIProcess watch({"watch", "clock.html"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();
  EXPECT_TRUE(watch.errorText().starts_with("watching clock.html → published clock (")) << watch.errorText();

  save("<p>2</p>", 1);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  save("\xc3 broken", 2);
  ASSERT_TRUE(watch.waitForError("! reload failed: HTML file clock.html is not valid UTF-8 text\n"))
      << watch.errorText();
  save("<p>3</p>", 3);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  EXPECT_TRUE(watch.running());

  auto versions = run({"versions", "clock"});
  EXPECT_TRUE(versions.out.starts_with("* v3  ")) << versions.out;

  // A second watch of the same name feeds the same widget; the text it
  // starts on is the one the hub has, so that adds no version.
  CLIProcess again({"watch", "clock.html", "--name", "CLOCK"}, env, home.work());
  ASSERT_TRUE(again.waitForError("Ctrl-C to stop\n")) << again.errorText();
  EXPECT_TRUE(again.errorText().starts_with("watching clock.html → updating existing CLOCK (")) << again.errorText();
  EXPECT_TRUE(run({"versions", "clock"}).out.starts_with("* v3  "));
  // With a refresh interval to set, it updates.
  CLIProcess third({"watch", "clock.html", "--name", "CLOCK", "--refresh", "900"}, env, home.work());
  ASSERT_TRUE(third.waitForError("Ctrl-C to stop\n")) << third.errorText();
  EXPECT_TRUE(run({"versions", "clock"}).out.starts_with("* v4  "));
}

TEST_F(RealHubTest, WatchSendsASaveMadeWhileTheHubWasDownOnceItAnswersAgain) {
  auto save = [&](const std::string& contents, int seconds) {
    writeFile("clock.html", contents);
    timespec times[2] = {{4000000000 + seconds, 0}, {4000000000 + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home.work() / "clock.html").c_str(), times, 0), 0);
  };
  save("<p>1</p>", 0);
  CLIProcess watch({"watch", "clock.html"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();

  stopHub();
  save("<p>2</p>", 1);
  ASSERT_TRUE(watch.waitForError("! reload failed: could not connect to 127.0.0.1:" + std::to_string(adminPort) +
                                 " (Connection refused) — sent again once the hub answers\n"))
      << watch.errorText();
  startHub({"--admin-port", std::to_string(adminPort)});
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();

  auto id = run({"list"}).out.substr(3, 36);
  EXPECT_EQ(versionHashes(id), (std::vector<std::string>{sha256Hex("<p>1</p>"), sha256Hex("<p>2</p>")}));
  // The failure was told once, not once per look.
  EXPECT_EQ(watch.errorText().find("! reload failed", watch.errorText().find("! reload failed") + 1), std::string::npos)
      << watch.errorText();
  EXPECT_TRUE(watch.running());
}

TEST_F(RealHubTest, WatchReadsOnlySettledFilesAndNeverSendsTheSameTextTwice) {
  const auto path = home.work() / "clock.html";
  writeFile("clock.html", "<p>1</p>");
  auto id = publish({"publish", "clock.html"});
  std::vector<std::string> expected{sha256Hex("<p>1</p>")};
  // Longer than one look of the watch (400 ms), so it has seen what happened.
  auto oneLook = [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); };
  auto writeAll = [](int descriptor, const std::string& text) {
    ASSERT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };

  CLIProcess watch({"watch", "clock.html"}, env, home.work());
  ASSERT_TRUE(watch.waitForError("Ctrl-C to stop\n")) << watch.errorText();
  // Starting on the text the hub already has adds no version.
  EXPECT_EQ(versionHashes(id), expected);

  // Neither a touch nor a save of the same text is a new version.
  timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), now, 0), 0);
  oneLook();
  writeFile("clock.html", "<p>1</p>");
  oneLook();
  EXPECT_EQ(versionHashes(id), expected);

  // A writer that pauses halfway is read once it has closed the file.
  int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  writeAll(descriptor, "<p>2");
  oneLook();
  writeAll(descriptor, "</p>");
  ::close(descriptor);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  expected.push_back(sha256Hex("<p>2</p>"));
  EXPECT_EQ(versionHashes(id), expected);

  // A file re-created as a checkout does is never read empty.
  std::filesystem::remove(path);
  descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(descriptor, 0);
  oneLook();
  writeAll(descriptor, "<p>3</p>");
  ::close(descriptor);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  expected.push_back(sha256Hex("<p>3</p>"));
  EXPECT_EQ(versionHashes(id), expected);

  // Rapid saves: every version sent is one whole save, and the last save goes live.
  std::vector<std::string> saved;
  for (int i = 1; i <= 8; ++i) {
    saved.push_back("<p>" + std::string(static_cast<std::size_t>(i), 'x') + "</p>");
    writeFile("clock.html", saved.back());
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (versionHashes(id).back() != sha256Hex(saved.back()) && std::chrono::steady_clock::now() < deadline) {
    watch.waitForError("· reloaded ", std::chrono::seconds(1));
  }
  auto hashes = versionHashes(id);
  ASSERT_EQ(hashes.back(), sha256Hex(saved.back()));
  ASSERT_GT(hashes.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), hashes.begin()));
  for (auto hash = hashes.begin() + static_cast<std::ptrdiff_t>(expected.size()); hash != hashes.end(); ++hash) {
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [&](const auto& text) { return sha256Hex(text) == *hash; }))
        << "a version that no save left whole: " << *hash;
  }
  EXPECT_TRUE(watch.running());
}

TEST_F(RealHubTest, FixtureExplainsItselfAndItsBindErrors) {
  auto fixture = buildBin() / "dovel-hub-fixture";
  auto help = CLIProcess({"--help"}, home.environment(), home.work(), false, fixture).finish();
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (std::string part : {"usage: dovel-hub-fixture --dir DIR", "--admin-port N", "\"writeToken\"", "DOVEL_TOKEN",
                           "pairing-token", "SIGTERM"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << " in\n" << help.out;
  }

  // The port this test's hub holds.
  auto taken = CLIProcess({"--dir", (home.root() / "second").string(), "--admin-port", std::to_string(adminPort)},
                          home.environment(), home.work(), false, fixture)
                   .finish();
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err, "dovel-hub-fixture: cannot listen on 127.0.0.1:" + std::to_string(adminPort) +
                           ": Address already in use\n");
}

}  // namespace
}  // namespace dovel::test
