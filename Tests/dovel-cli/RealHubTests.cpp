// The built dovel-cli against a real hub (dovel-hub-fixture) over a
// temporary support folder. Skipped when the fixture program is not built.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "CLIProcess.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"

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
    auto program = buildBin() / "dovel-hub-fixture";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "dovel-hub-fixture is not built";
    // The hub keeps its write token where the tool looks for it.
    auto folder = home.tokenFile().parent_path();
    hub_ = std::make_unique<CLIProcess>(std::vector<std::string>{"--dir", folder.string()}, home.environment(),
                                        home.work(), true, program);
    ASSERT_TRUE(hub_->waitForOutput("}\n")) << hub_->errorText();
    auto line = hub_->outputText().substr(0, hub_->outputText().find('\n'));
    auto announced = decodeJSON<FixtureAnnouncement>(line);
    ASSERT_TRUE(announced) << line;
    token = announced->writeToken;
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

  // The one line's id of a successful publish.
  std::string publish(const std::vector<std::string>& arguments) {
    auto result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out.substr(0, result.out.find('\n'));
  }

  TempHome home;
  std::map<std::string, std::string> env;
  std::string token;

 private:
  std::unique_ptr<CLIProcess> hub_;
};

TEST_F(RealHubTest, EveryCommandWithTheTokenFromTheSupportFolder) {
  EXPECT_RUN(run({"list"}), 0, "", "(no widgets)\n");
  ASSERT_EQ(run({"new", "Clock"}).status, 0);
  auto published = run({"publish", "clock.html"});
  EXPECT_EQ(published.status, 0);
  EXPECT_EQ(published.err, "published \"clock\" and made it active\n");
  auto id = published.out.substr(0, published.out.find('\n'));
  ASSERT_EQ(id.size(), 36u) << published.out;
  EXPECT_RUN(run({"list"}), 0, " * " + id + "  v1  clock\n", "");

  EXPECT_RUN(run({"update", "CLOCK", "clock.html", "--note=fix"}), 0, "", "updated \"clock\" (" + id + ") → v2\n");
  auto versions = run({"versions", "clock"});
  EXPECT_EQ(versions.status, 0);
  EXPECT_TRUE(versions.out.starts_with("* v2  ")) << versions.out;
  EXPECT_NE(versions.out.find("  fix\n  v1  "), std::string::npos) << versions.out;
  EXPECT_RUN(run({"set-version", "clock", "1"}), 0, "", "Set clock to v1 (selected as live — history unchanged).\n");
  EXPECT_NE(run({"versions", id}).out.find("* v1  "), std::string::npos);
  EXPECT_RUN(run({"icon", "clock", "emoji:⏰"}), 0, "", "Set icon for clock.\n");

  EXPECT_RUN(run({"data", "clock", R"({"value":42})"}), 0, "", "pushed data to \"clock\"\n");
  EXPECT_RUN(run({"data", "clock", "-"}, std::string("[1, 2]")), 0, "", "pushed data to \"clock\"\n");
  auto endpoint = run({"endpoint", "clock"});
  EXPECT_EQ(endpoint.status, 0);
  EXPECT_TRUE(endpoint.out.ends_with("/api/data/" + id + "\n")) << endpoint.out;
  EXPECT_EQ(endpoint.err, "token: " + token + "\n");

  EXPECT_RUN(run({"db", "put", "clock", "runs", R"({"n":1})"}), 0, "", "stored record 1 in clock/runs\n");
  EXPECT_RUN(run({"db", "put", "clock", "runs", "2"}), 0, "", "stored record 2 in clock/runs\n");
  auto records = run({"db", "get", "clock", "runs", "--order", "asc", "--limit=1"});
  EXPECT_EQ(records.status, 0);
  EXPECT_TRUE(records.out.starts_with(R"({"records":[{"id":1,"body":{"n":1},"ts":)")) << records.out;
  EXPECT_EQ(records.out.find(R"("id":2)"), std::string::npos) << records.out;
  EXPECT_RUN(run({"db", "delete", "clock", "runs", "--record=one"}), 1, "",
             "dovel: --record must be an integer record id (got 'one'); leave it out to delete the whole collection\n");
  EXPECT_RUN(run({"db", "delete", "clock", "runs", "--record", "1"}), 0, "", "deleted 1 record(s) from clock/runs\n");
  EXPECT_RUN(run({"db", "delete", "clock", "runs"}), 0, "", "deleted 1 record(s) from clock/runs\n");
  EXPECT_RUN(run({"db", "get", "clock", "runs"}), 0, "{\"records\":[]}\n", "");

  EXPECT_RUN(run({"active", "clock"}), 0, "", "now showing \"clock\"\n");
  EXPECT_RUN(run({"status"}), 0, "No iPhone paired.\n", "");
  EXPECT_RUN(run({"delete", "clock"}), 0, "", "deleted \"clock\" (" + id + ")\n");
  EXPECT_RUN(run({"list"}), 0, "", "(no widgets)\n");
}

TEST_F(RealHubTest, Failures) {
  writeFile("w.html", "<p>w</p>");
  publish({"publish", "w.html", "--name", "Twin"});
  publish({"publish", "w.html", "--name", "twin"});

  EXPECT_RUN(run({"active", "Twin"}), 1, "", "dovel: multiple widgets named 'Twin' — pass the id instead\n");
  EXPECT_RUN(run({"delete", "nope"}), 1, "", "dovel: no widget matching 'nope' (try `dovel list`)\n");
  // An id finds one of the twins.
  auto listed = run({"list"}).out;
  auto firstId = listed.substr(3, 36);
  auto badJSON = run({"data", firstId, "{oops"});
  EXPECT_EQ(badJSON.status, 1);
  EXPECT_TRUE(badJSON.err.starts_with("dovel: The given data was not valid JSON")) << badJSON.err;
  EXPECT_RUN(run({"data", firstId, "@missing.json"}), 1, "",
             "dovel: cannot read 'missing.json': No such file or directory\n");
  EXPECT_RUN(run({"publish", "missing.html"}), 1, "", "dovel: cannot read HTML file 'missing.html'\n");
  EXPECT_RUN(run({"set-version", firstId, "7"}), 1, "", "dovel: not found (404) — no widget with that id\n");

  for (int i = 0; i < 7; ++i) publish({"publish", "w.html", "--name", "w" + std::to_string(i)});
  EXPECT_RUN(run({"publish", "w.html"}), 1, "", "dovel: rejected (409) — likely the 9-widget cap; delete one first\n");

  env["DOVEL_TOKEN"] = "stale";
  EXPECT_RUN(run({"list"}), 1, "",
             "dovel: unauthorized (401) — wrong/expired write token; is the Dovel Mac app running?\n");
  env.erase("DOVEL_TOKEN");

  auto url = env["DOVEL_URL"];
  stopHub();
  EXPECT_RUN(run({"list"}), 1, "",
             "dovel: could not connect to " + url.substr(7) + " (Connection refused)\n");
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
  EXPECT_TRUE(watch.errorText().starts_with("watching clock.html → published \"clock\" (")) << watch.errorText();

  save("<p>2</p>", 1);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  save("\xc3 broken", 2);
  ASSERT_TRUE(watch.waitForError("! reload failed: cannot read HTML file 'clock.html'\n")) << watch.errorText();
  save("<p>3</p>", 3);
  ASSERT_TRUE(watch.waitForError("· reloaded ")) << watch.errorText();
  EXPECT_TRUE(watch.running());

  auto versions = run({"versions", "clock"});
  EXPECT_TRUE(versions.out.starts_with("* v3  ")) << versions.out;

  // A second watch of the same name feeds the same widget.
  CLIProcess again({"watch", "clock.html", "--name", "CLOCK"}, env, home.work());
  ASSERT_TRUE(again.waitForError("Ctrl-C to stop\n")) << again.errorText();
  EXPECT_TRUE(again.errorText().starts_with("watching clock.html → updating existing \"CLOCK\" (")) << again.errorText();
  EXPECT_TRUE(run({"versions", "clock"}).out.starts_with("* v4  "));
}

}  // namespace
}  // namespace dovel::test
