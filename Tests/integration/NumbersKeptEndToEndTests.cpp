// Record bodies and pushed data as the built `dovel` sends them through a
// real hub: every reader (the tool itself, an agent's server, a device) gets
// each number as it was written and the members in their order.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/json/parse.hpp>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "support/CLIProcess.hpp"
#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

// Numbers a double would change (beyond 2^53, a trailing zero, an exponent)
// and members out of alphabetical order.
const std::string kBody = R"({"messageId":1234567890123456789,"ok":9007199254740993,"z":1.10,"a":[1e-7,-0,2.50E+3]})";

class NumbersKeptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub_.store->publishWithID("w", "<p>numbers</p>"));
    env_ = home_.environment();
    env_["DOVEL_URL"] = "http://127.0.0.1:" + std::to_string(*hub_.ports.adminPort);
    env_["DOVEL_TOKEN"] = kWriteToken;
    session_ = hub_.pairDevice("dev-1", "Desk iPad");
  }

  CLIResult run(const std::vector<std::string>& arguments) { return runCLI(arguments, env_, home_.work()); }

  std::string deviceRead(const std::string& target) {
    auto answer = hub_.device("GET", target, std::nullopt, session_);
    EXPECT_TRUE(answer && answer->status == 200) << target;
    return answer ? answer->body : std::string();
  }

  RunningHub hub_;
  TempHome home_;
  std::map<std::string, std::string> env_;
  std::string session_;
};

TEST_F(NumbersKeptTest, ARecordReadsBackAsItWasPut) {
  // Spaces between the tokens are all the hub drops.
  auto spaced = kBody;
  for (auto at = spaced.find(','); at != std::string::npos; at = spaced.find(',', at + 3)) spaced.replace(at, 1, " , ");
  ASSERT_EQ(run({"db", "put", "w", "num", spaced}).status, 0);
  ASSERT_EQ(run({"db", "put", "w", "num", kBody, "--record", "1"}).status, 0);
  ASSERT_EQ(run({"db", "put", "w", "num", spaced}).status, 0);

  // Newest first by default; each body as it was sent, the replaced one too.
  auto read = run({"db", "get", "w", "num"});
  EXPECT_EQ(read.status, 0) << read.err;
  const auto stored = R"(,"body":)" + kBody + R"(,"ts":)";
  auto count = [&](const std::string& text) {
    std::size_t found = 0;
    for (auto at = text.find(stored); at != std::string::npos; at = text.find(stored, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count(read.out), 2u) << read.out;
  EXPECT_EQ(count(deviceRead("/api/store/w/num")), 2u);
}

TEST_F(NumbersKeptTest, PushedDataReachesADeviceAsItWasPushed) {
  ASSERT_EQ(run({"data", "w", kBody}).status, 0);
  EXPECT_TRUE(deviceRead("/api/data/w").starts_with(R"({"widgetId":"w","data":)" + kBody + ","))
      << deviceRead("/api/data/w");
  // The device's own client reads it so too.
  auto envelope = hub_.deviceClient(session_).data("w");
  ASSERT_TRUE(envelope);
  EXPECT_EQ(*envelope->data.encoded(), kBody);
}

// Another program may write a body to the database that the hub's reader
// refuses (a lone surrogate escape): that record reads as null, and every
// other reads whole, through the tool and through an agent's server.
TEST_F(NumbersKeptTest, ARecordTheHubCannotReadHidesNoOther) {
  ASSERT_EQ(run({"db", "put", "w", "num", kBody}).status, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((hub_.folder.path() / "WidgetData" / "w.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(
                db, R"(INSERT INTO records(collection, body, ts) SELECT collection, '{"a":"\ud800"}', ts FROM records)",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_EQ(run({"db", "put", "w", "num", kBody}).status, 0);

  auto read = run({"db", "get", "w", "num"});
  EXPECT_EQ(read.status, 0) << read.err;
  auto mcp = CLIProcess({}, env_, home_.work(), true, buildBin() / "dovel-mcp");
  mcp.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"store_query",)"
            R"("arguments":{"id":"w","collection":"num"}}})"
            "\n");
  mcp.closeInput();
  const auto called = boost::json::parse(mcp.finish().out);
  const auto& result = called.at("result");
  EXPECT_FALSE(result.at("isError").as_bool());
  const std::string queried(result.at("content").at(0).at("text").as_string());

  const std::string whole = R"(,"body":)" + kBody + R"(,"ts":)";
  for (const auto& records : {read.out, queried}) {
    auto answer = parseJSON(records);
    ASSERT_TRUE(answer) << records;
    const auto& listed = answer->at("records").as_array();
    ASSERT_EQ(listed.size(), 3u) << records;
    EXPECT_TRUE(listed[1].at("body").is_null()) << records;
    // The other two, each as it was put.
    const auto first = records.find(whole);
    ASSERT_NE(first, std::string::npos) << records;
    EXPECT_NE(records.find(whole, first + 1), std::string::npos) << records;
  }
}

// A reader keeps only one of a member named twice: which was meant is
// unknown, so nothing is sent.
TEST_F(NumbersKeptTest, AMemberNamedTwiceIsRefusedBeforeAnythingIsSent) {
  for (const auto& [json, member] : std::vector<std::pair<std::string, std::string>>{
           {R"({"a":1,"a":2})", "a"}, {R"({"list":[{"k":1,"k":1}]})", "'list[].k'"}}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"db", "put", "w", "num", json}, std::vector<std::string>{"data", "w", json}}) {
      auto refused = run(command);
      EXPECT_EQ(refused.status, 1) << json;
      EXPECT_EQ(refused.err, "dovel: the JSON gives the member " + member + " twice — give each member once\n");
    }
  }
  EXPECT_EQ(run({"db", "get", "w", "num"}).out, "{\"records\":[]}\n");
  EXPECT_FALSE(hub_.store->data("w"));
}

}  // namespace
}  // namespace dovel::test
