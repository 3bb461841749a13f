// The built dovel-mcp driven from outside, as an agent drives it: lines in
// on standard input, answers read from standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "DovelKit/JSON/JSONParser.hpp"
#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "dovel-mcp/MCPServer.hpp"
#include "support/CLIProcess.hpp"
#include "support/Eventually.hpp"
#include "support/TinyHttpServer.hpp"

namespace dovel::test {
namespace {

// A dovel-mcp serving against `url`; `launcher` runs before it (a command
// that then starts the server, as prlimit does).
class MCPProcess {
 public:
  explicit MCPProcess(const std::string& url, const std::string& token = "token",
                      std::vector<std::string> launcher = {}) {
    auto environment = home_.environment();
    environment["DOVEL_URL"] = url;
    environment["DOVEL_TOKEN"] = token;
    auto program = buildBin() / "dovel-mcp";
    if (launcher.empty()) {
      process_ = std::make_unique<CLIProcess>(std::vector<std::string>{}, environment, home_.work(), true, program);
    } else {
      std::filesystem::path first = launcher.front();
      std::vector<std::string> arguments(launcher.begin() + 1, launcher.end());
      arguments.push_back(program.string());
      process_ = std::make_unique<CLIProcess>(arguments, environment, home_.work(), true, first);
    }
  }

  void send(const std::string& line) { process_->write(line + "\n"); }

  // The next answer line, parsed; null when none came.
  boost::json::value next() {
    if (!process_->waitForOutput("\n", std::chrono::seconds(60))) return nullptr;
    auto end = process_->outputText().find('\n', read_);
    auto line = process_->outputText().substr(read_, end - read_);
    read_ = end + 1;
    return boost::json::parse(line);
  }

  std::string nextLine() {
    if (!process_->waitForOutput("\n", std::chrono::seconds(60))) return {};
    auto end = process_->outputText().find('\n', read_);
    auto line = process_->outputText().substr(read_, end - read_);
    read_ = end + 1;
    return line;
  }

  // The text and isError of a tools/call answer.
  std::pair<std::string, bool> call(int id, const std::string& tool, const std::string& arguments) {
    send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + "}}");
    auto answer = next();
    if (!answer.is_object() || !answer.as_object().contains("result")) return {"(no result)", true};
    const auto& result = answer.at("result");
    return {std::string(result.at("content").at(0).at("text").as_string()), result.at("isError").as_bool()};
  }

  // A figure of /proc/PID/status, such as "Threads" or "VmHWM" (in kB).
  long status(const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(process_->pid()) + "/status");
    std::string line;
    while (std::getline(file, line)) {
      if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
  }

  void closeInput() { process_->closeInput(); }

  CLIResult finish() {
    process_->closeInput();
    return process_->finish();
  }

 private:
  TempHome home_;
  std::unique_ptr<CLIProcess> process_;
  std::size_t read_ = 0;
};

// dovel-hub-fixture over a temporary folder, and its announcement; over
// `widgetsFile` as the store's widgets.json when one is given.
class FixtureHub {
 public:
  explicit FixtureHub(const std::string& widgetsFile = {}) {
    if (!widgetsFile.empty()) {
      std::filesystem::create_directories(home_.work() / "hub");
      std::ofstream(home_.work() / "hub" / "widgets.json", std::ios::binary) << widgetsFile;
    }
    process_ = std::make_unique<CLIProcess>(std::vector<std::string>{"--dir", (home_.work() / "hub").string()},
                                            home_.environment(), home_.work(), true, buildBin() / "dovel-hub-fixture");
    EXPECT_TRUE(process_->waitForOutput("}\n")) << process_->errorText();
    auto line = process_->outputText().substr(0, process_->outputText().find('\n'));
    auto announced = boost::json::parse(line);
    url = "http://127.0.0.1:" + std::to_string(announced.at("adminPort").as_int64());
    token = std::string(announced.at("writeToken").as_string());
  }
  ~FixtureHub() {
    process_->signal(SIGTERM);
    process_->finish();
  }

  std::string url;
  std::string token;

 private:
  TempHome home_;
  std::unique_ptr<CLIProcess> process_;
};

// Publishes "Clock" with three records in "temps"; its id, or empty.
std::string clockWithRecords(MCPProcess& server) {
  auto [published, failed] = server.call(1, "publish_widget", R"({"name":"Clock","html":"<p>t</p>"})");
  EXPECT_FALSE(failed) << published;
  if (failed) return "";
  auto id = published.substr(published.find("id: ") + 4, 36);
  for (int i = 0; i < 3; ++i) {
    auto [text, isError] = server.call(
        2, "store_put", R"({"id":")" + id + R"(","collection":"temps","body":{"n":)" + std::to_string(i) + "}}");
    EXPECT_FALSE(isError) << text;
  }
  return id;
}

// What a slip could change: the records of "temps" and the catalogue.
std::string recordsAndWidgets(MCPProcess& server, const std::string& id) {
  return server.call(3, "store_query", R"({"id":")" + id + R"(","collection":"temps"})").first + "\n" +
         server.call(4, "list_widgets", "{}").first;
}

// A real hub with "Clock" and its records, served by dovel-mcp; what a
// slip could change is taken before the test.
class SlipsAgainstARealHub : public testing::Test {
 protected:
  void SetUp() override {
    id = clockWithRecords(server);
    ASSERT_FALSE(id.empty());
    before = recordsAndWidgets(server, id);
    temps = R"({"id":")" + id + R"(","collection":"temps")";
  }

  FixtureHub hub;
  MCPProcess server{hub.url, hub.token};
  std::string id;
  std::string before;  // recordsAndWidgets before any slip
  std::string temps;   // arguments naming Clock's "temps", still open
};

TEST(MCPProcess, AMisspeltMemberDeletesNothing) {
  FixtureHub hub;
  MCPProcess server(hub.url, hub.token);
  const auto id = clockWithRecords(server);
  ASSERT_FALSE(id.empty());
  for (auto arguments : {R"(,"record_id":2})", R"(,"recordID":2})", R"(,"recordId":2,"all":false})"}) {
    auto [text, isError] =
        server.call(9, "store_delete", R"({"id":")" + id + R"(","collection":"temps")" + std::string(arguments));
    EXPECT_TRUE(isError) << arguments;
    EXPECT_NE(text.find("unknown argument \""), std::string::npos) << text;
  }
  auto [records, isError] = server.call(10, "store_query", R"({"id":")" + id + R"(","collection":"temps"})");
  ASSERT_FALSE(isError) << records;
  EXPECT_EQ(boost::json::parse(records).at("records").as_array().size(), 3u) << records;

  server.send(R"({"jsonrpc":"2.0","id":11,"method":"tools/list"})");
  auto tools = server.next().at("result").at("tools").as_array();
  for (const auto& tool : tools) {
    EXPECT_EQ(tool.at("inputSchema").at("additionalProperties"), false) << tool.at("name");
  }
}

// An answer that leaves matching records unread says so before its records,
// whatever ended it, and its advice keeps the agent's limit and names the
// records that come again; following it reads every record once.
// Read as the tools read the hub: Boost's own reader may land a ts one step off.
boost::json::object parsedExactly(const std::string& text) {
  boost::system::error_code ec;
  auto value = parseJSONText(text, 256, ec);
  EXPECT_FALSE(ec) << text;
  return value.is_object() ? value.as_object() : boost::json::object{};
}

// A body reads back as the agent wrote it: numbers a double would change
// and members out of alphabetical order, the spaces between tokens dropped.
TEST(MCPProcess, AStoredBodyKeepsItsNumbersAndTheOrderOfItsMembers) {
  FixtureHub hub;
  MCPProcess server(hub.url, hub.token);
  auto [published, failed] = server.call(1, "publish_widget", R"({"name":"Clock","html":"<p>t</p>"})");
  ASSERT_FALSE(failed) << published;
  const auto id = published.substr(published.find("id: ") + 4, 36);
  const std::string body = R"({"messageId":1234567890123456789,"ok":9007199254740993,"z":1.10,"a":[1e-7,2.50E+3]})";
  const std::string spaced = R"({ "messageId" : 1234567890123456789, "ok" : 9007199254740993, "z" : 1.10, "a" : [ )"
                             R"(1e-7, 2.50E+3 ] })";
  auto [stored, storeFailed] =
      server.call(2, "store_put", R"({"id":")" + id + R"(","collection":"num","body":)" + spaced + "}");
  ASSERT_FALSE(storeFailed) << stored;
  auto [records, queryFailed] = server.call(3, "store_query", R"({"id":")" + id + R"(","collection":"num"})");
  ASSERT_FALSE(queryFailed) << records;
  EXPECT_TRUE(records.starts_with(R"({"records":[{"id":1,"body":)" + body + R"(,"ts":)")) << records;
}

TEST(MCPProcess, AStoreQueryThatLeavesRecordsUnreadSaysSoAndReadsOnWithTheLimitAsked) {
  FixtureHub hub;
  MCPProcess server(hub.url, hub.token);
  const auto id = clockWithRecords(server);
  ASSERT_FALSE(id.empty());
  const auto temps = R"({"id":")" + id + R"(","collection":"temps")";

  auto [newest, newestFailed] = server.call(5, "store_query", temps + R"(,"limit":2})");
  ASSERT_FALSE(newestFailed) << newest;
  EXPECT_TRUE(newest.starts_with(
      R"({"more":true,"note":"This answer holds 2 records, as many as asked for, and more match — do not take it )"
      R"(for the whole collection. A newest-first read cannot go on from here: call store_query with order \"asc\", )"
      R"(limit 2 and go on as its note then says.","records":[)"))
      << newest;

  auto [first, firstFailed] = server.call(6, "store_query", temps + R"(,"limit":2,"order":"asc"})");
  ASSERT_FALSE(firstFailed) << first;
  auto answer = parsedExactly(first);
  EXPECT_FALSE(answer.contains("cut"));
  EXPECT_EQ(answer.at("more"), true);
  const auto& records = answer.at("records").as_array();
  ASSERT_EQ(records.size(), 2u);
  const auto ts = decimalText(records.back().at("ts").to_number<double>());
  EXPECT_EQ(answer.at("note").as_string(),
            "This answer holds 2 records, as many as asked for, and more match — do not take it for the whole "
            "collection. Read on by calling store_query again with order \"asc\", since " +
                ts + ", limit 2; its answer begins again with the last record here (stamped " + ts + "): skip it.");

  auto [rest, restFailed] = server.call(7, "store_query", temps + R"(,"limit":2,"order":"asc","since":)" + ts + "}");
  ASSERT_FALSE(restFailed) << rest;
  auto restAnswer = parsedExactly(rest);
  EXPECT_FALSE(restAnswer.contains("more")) << rest;
  EXPECT_FALSE(restAnswer.contains("note")) << rest;
  const auto& restRecords = restAnswer.at("records").as_array();
  ASSERT_EQ(restRecords.size(), 2u);
  EXPECT_EQ(restRecords[0].at("id"), records.back().at("id"));
  std::vector<std::int64_t> ids;
  for (const auto& record : records) ids.push_back(record.at("id").as_int64());
  ids.push_back(restRecords[1].at("id").as_int64());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
}

// An empty collection is a result, and its note says so: a mistyped
// collection name reads as an empty one. A collection that holds records,
// none stamped since the time asked, has no note.
TEST(MCPProcess, AnEmptyCollectionIsAResultWithANote) {
  FixtureHub hub;
  MCPProcess server(hub.url, hub.token);
  const auto id = clockWithRecords(server);
  ASSERT_FALSE(id.empty());
  for (std::string rest : {"", R"(,"since":1)"}) {
    auto [text, isError] = server.call(5, "store_query", R"({"id":")" + id + R"(","collection":"tmeps")" + rest + "}");
    EXPECT_FALSE(isError) << text;
    EXPECT_EQ(text,
              R"({"note":"Collection \"tmeps\" of widget )" + id +
                  R"( holds no records (a mistyped collection name reads as an empty collection).","records":[]})");
  }
  auto [later, isError] =
      server.call(6, "store_query", R"({"id":")" + id + R"(","collection":"temps","since":99999999999})");
  EXPECT_FALSE(isError) << later;
  EXPECT_EQ(later, R"({"records":[]})");
}

// A publish refused for a taken name names the update_widget call that
// changes the holder's code only while the holder's id reaches it: in a
// store an older hub left, where another widget is named with that id, it
// says what makes the id reach it; followed, the advice works.
TEST(MCPProcess, TheAdviceOnATakenNameNamesAnIdThatReachesItsHolder) {
  const std::string weather = "3f2a9c1e-8b4d-4e7f-a6c5-1d2e3f4a5b6c", twin = "5d0c2f4e-7b1a-4e9c-a3d8-6f2e1b0c9a7d";
  std::string stored;
  for (const auto& [id, name] : {std::pair{weather, std::string("Weather")}, std::pair{twin, weather}}) {
    stored += std::string(stored.empty() ? "" : ",") + R"({"manifest":{"id":")" + id + R"(","name":")" + name +
              R"(","refreshMs":1000,"htmlHash":"h","version":1},"html":"<p>x</p>"})";
  }
  FixtureHub hub(R"({"activeVersion":1,"widgets":[)" + stored + "]}");
  MCPProcess server(hub.url, hub.token);
  const std::string publish = R"({"name":"WEATHER","html":"<p>new</p>"})";
  const auto said =
      "Error: a widget named 'Weather' already exists (" + weather + ") — " + std::string(kNameAsReadRule) + "; ";
  auto [refused, refusedIsError] = server.call(1, "publish_widget", publish);
  EXPECT_TRUE(refusedIsError);
  EXPECT_EQ(refused, said + "choose another name, or to update that widget first make its id reach it: \"" + weather +
                         "\" is the id of widget " + weather + " (\"Weather\") and the name of " + twin + " (\"" +
                         weather + "\") — nothing was done. To act on a widget named so, pass its own id; to act on " +
                         weather +
                         ", first delete the widget named so (to keep it, publish it again under another "
                         "name first).");
  auto [deleted, deleteIsError] = server.call(2, "delete_widget", R"({"id":")" + twin + R"("})");
  ASSERT_FALSE(deleteIsError) << deleted;
  auto [again, againIsError] = server.call(3, "publish_widget", publish);
  EXPECT_TRUE(againIsError);
  EXPECT_EQ(again, said + "update_widget(\"" + weather + "\") changes its code, or choose another name");
  auto [updated, updateIsError] = server.call(4, "update_widget", R"({"id":")" + weather + R"(","html":"<p>new</p>"})");
  EXPECT_FALSE(updateIsError) << updated;
  EXPECT_TRUE(updated.starts_with("Updated widget " + weather + " to v2.")) << updated;
}

// Each slip an agent can make in the arguments, against a real hub: refused
// by name, and the records and the catalogue stay as they were.
TEST_F(SlipsAgainstARealHub, ArgumentSlipsLeaveRecordsAndWidgetsUntouched) {
  struct Case {
    std::string tool;
    std::string arguments;
    std::string said;
  };
  for (const auto& [tool, arguments, said] : std::vector<Case>{
           {"store_delete", temps + R"(,"recordId":null})", R"("recordId" is null)"},
           {"store_delete", temps + R"(,"recordId":1,"recordId":null})", R"("recordId" is given twice)"},
           {"store_delete", temps + R"(,"recordId":null,"recordId":1})", R"("recordId" is given twice)"},
           {"store_delete", temps + R"(,"recordId":0})", R"("recordId" is 0)"},
           {"store_delete", temps + R"(,"record_id":2})", R"(unknown argument "record_id")"},
           {"store_put", temps + R"(,"body":{"n":9},"recordId":null})", R"("recordId" is null)"},
           {"store_query", temps + R"(,"limit":0})", R"("limit" is 0)"},
           {"store_query", temps + R"(,"order":"sideways"})", R"("order" is "sideways")"},
           {"publish_widget", R"({"name":"Timer","html":"x","refreshMs":-5})", R"("refreshMs" is -5)"},
           {"update_widget", R"({"id":")" + id + R"(","html":"x","refreshMs":-5})", R"("refreshMs" is -5)"},
           {"update_widget", R"({"id":")" + id + R"(","html":"x","icon":null})", R"("icon" is null)"},
           {"update_widget", R"({"id":")" + id + R"(","html":""})", "the widget HTML is empty"},
           {"register_action",
            R"({"widgetId":")" + id +
                R"(","actionId":"calc","capability":{"type":"launch-app","app":"Calc","command":"rm -rf ~"}})",
            R"("command" in capability belongs to another type)"},
           {"set_widget_version", R"({"id":")" + id + R"(","version":0})", R"("version" is 0)"},
           // No text the hub keeps can hold a NUL: what ran would be cut at it, a name would print cut.
           {"publish_widget", R"({"name":"Log\u0000 old","html":"x"})",
            R"(refused (400) — name holds a NUL character (\u0000), which no name, note, path or command can hold)"},
           {"update_widget", R"({"id":")" + id + R"(","html":"x","note":"fix\u0000ed"})",
            "refused (400) — note holds a NUL character"},
           {"set_widget_icon", R"({"id":")" + id + R"(","icon":{"kind":"sfSymbol","value":"clock\u0000"}})",
            "refused (400) — icon.value holds a NUL character"},
           // A NUL alone reads as empty, but what is wrong with it is the NUL.
           {"publish_widget", R"({"name":"Timer","html":"x","icon":{"kind":"emoji","value":"\u0000"}})",
            "refused (400) — icon.value holds a NUL character"},
           {"set_widget_icon", R"({"id":")" + id + R"(","icon":{"kind":"png","value":"\u0000"}})",
            "refused (400) — icon.value holds a NUL character"},
           {"publish_widget", R"({"name":"\u0000","html":"x"})", "refused (400) — name holds a NUL character"},
           {"register_action",
            R"({"widgetId":")" + id +
                R"(","actionId":"go","capability":{"type":"launch-app","app":"calc"},"description":"\u0000"})",
            "refused (400) — description holds a NUL character"},
           // A name pasted from a listing must reach only its own widget.
           {"publish_widget", R"({"name":")" + id + R"(","html":"x"})",
            "refused (400) — name reads as a widget's id (8-4-4-4-12 hexadecimal digits)"},
           {"publish_widget",
            R"({"name":"Timer","html":"x","actions":[{"actionId":"go","capability":{"type":"http-request",)"
            R"("url":"http://127.0.0.1/\u0000x"}}]})",
            "actions[0].capability.url holds a NUL character"},
           {"register_action",
            R"({"widgetId":")" + id +
                R"(","actionId":"wipe","capability":{"type":"raw-command","command":"rm -rf ~/box\u0000/junk"}})",
            "capability.command holds a NUL character"},
           {"delete_widget", R"({"id":"Clock"})", R"(no widget with id "Clock")"},
       }) {
    auto [text, isError] = server.call(5, tool, arguments);
    EXPECT_TRUE(isError) << arguments;
    EXPECT_NE(text.find(said), std::string::npos) << text;
  }
  EXPECT_EQ(recordsAndWidgets(server, id), before);
}

// Every tool that takes a widget's id, given one that names no widget: the
// widget's name, ids with a space or an emoji, and the real id with a stray
// space or line feed. Each says that no widget has it, showing it as given,
// and that a widget's name is not its id; the records and the catalogue stay.
TEST_F(SlipsAgainstARealHub, AnIdThatNamesNoWidgetIsSaidSoByEveryTool) {
  for (const std::string& wrong : {std::string("Clock"), std::string("Cpu Temp"), std::string("🌡️"),
                                   std::string("Nope"), " " + id, id + "\n"}) {
    std::string quoted;
    appendJSONString(quoted, wrong);
    const auto named = R"({"id":)" + quoted;
    struct Case {
      std::string tool;
      std::string arguments;
    };
    for (const auto& [tool, arguments] : std::vector<Case>{
             {"update_widget", named + R"(,"html":"<p>x</p>"})"},
             {"set_widget_icon", named + R"(,"icon":{"kind":"emoji","value":"⏰"}})"},
             {"list_versions", named + "}"},
             {"set_widget_version", named + R"(,"version":1})"},
             {"set_active_widget", named + "}"},
             {"delete_widget", named + "}"},
             {"push_data", named + R"(,"data":1})"},
             {"get_data_endpoint", named + "}"},
             {"store_put", named + R"(,"collection":"temps","body":1})"},
             {"store_put", named + R"(,"collection":"temps","body":1,"recordId":1})"},
             {"store_query", named + R"(,"collection":"temps"})"},
             {"store_delete", named + R"(,"collection":"temps"})"},
             {"store_delete", named + R"(,"collection":"temps","recordId":1})"},
             {"register_action",
              R"({"widgetId":)" + quoted + R"(,"actionId":"go","capability":{"type":"raw-command","command":"true"}})"},
         }) {
      auto [text, isError] = server.call(5, tool, arguments);
      EXPECT_TRUE(isError) << tool << " " << arguments << ": " << text;
      EXPECT_TRUE(text.starts_with("Error: no widget with id " + quoted)) << tool << " " << arguments << ": " << text;
      EXPECT_NE(text.find("(404) — a widget's name is not its id; list_widgets gives each widget's id"),
                std::string::npos)
          << text;
    }
  }
  EXPECT_EQ(recordsAndWidgets(server, id), before);
}

// An update names the version it made, as others may update meanwhile;
// once the hub has dropped the oldest versions, the listing says so first.
TEST_F(SlipsAgainstARealHub, UpdatesNameTheirVersionAndVersionsSayWhichAreGone) {
  std::string said;
  for (int update = 2; update <= 21; ++update) {
    auto [text, isError] =
        server.call(6, "update_widget", R"({"id":")" + id + R"(","html":"<p>)" + std::to_string(update) + R"(</p>"})");
    ASSERT_FALSE(isError) << text;
    said = text;
  }
  EXPECT_EQ(said, "Updated widget " + id + " to v21. If it's active, the display reloads it.");
  auto [listed, isError] = server.call(7, "list_versions", R"({"id":")" + id + R"("})");
  ASSERT_FALSE(isError) << listed;
  EXPECT_TRUE(listed.starts_with(R"({"note":"Versions before v2 are gone: the hub keeps a widget's newest 20, and )"
                                 R"(set_widget_version cannot make an older one live.","versions":[{"version":21,)"))
      << listed;
}

TEST(MCPProcess, IdsComeBackAsTheyCame) {
  MCPProcess server("http://127.0.0.1:1");
  for (std::string id :
       {"99999999999999999999999", "18446744073709551616", "1.50", "-0", "1e2", "-1.0E-7", "7", R"("a")"}) {
    server.send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
    auto line = server.nextLine();
    EXPECT_NE(line.find(R"("id":)" + id + ","), std::string::npos) << line;
  }
  // Given twice, neither id is the one meant: the message is refused as any
  // with a member given twice, and the answer names no id.
  server.send(R"({"jsonrpc":"2.0","id":1,"method":"ping","id":20000000000000000000001})");
  EXPECT_EQ(server.nextLine(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: )"
                               R"(\"id\" is given twice — give each member once"}})");
}

// Raw lines that give a member twice, against a real hub: each is refused
// before anything runs, wherever the twin stands and whatever precedes it.
TEST_F(SlipsAgainstARealHub, AMessageGivingAMemberTwiceRunsNothing) {
  const std::string deleteOne = R"({"name":"store_delete","arguments":)" + temps + R"(,"recordId":1}})";
  const std::string deleteAll = R"({"name":"store_delete","arguments":)" + temps + "}}";
  const std::string deleteWidget = R"({"name":"delete_widget","arguments":{"id":")" + id + R"("}})";
  struct Case {
    std::string line;
    std::string said;
  };
  for (const auto& [line, said] : std::vector<Case>{
           {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":)" + deleteOne + R"(,"params":)" + deleteAll +
                "}",
            R"(\"params\" is given twice)"},
           {R"({"jsonrpc":"2.0","id":5,"method":"ping","method":"tools/call","params":)" + deleteWidget + "}",
            R"(\"method\" is given twice)"},
           {R"({"jsonrpc":"2.0","jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"store_delete",)"
            R"("arguments":)" +
                temps + R"(,"recordId":1,"recordId":2}}})",
            R"(\"jsonrpc\" is given twice)"},
           {R"({"jsonrpc":"2.0","id":5,"id":6,"method":"tools/call","params":)" + deleteAll + "}",
            R"(\"id\" is given twice)"},
           {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"delete_widget","name":"list_widgets",)"
            R"("arguments":{"id":")" +
                id + R"("}}})",
            R"(\"name\" is given twice)"},
       }) {
    server.send(line);
    auto answer = server.nextLine();
    EXPECT_NE(answer.find(said), std::string::npos) << line << "\n" << answer;
  }
  EXPECT_EQ(recordsAndWidgets(server, id), before);
}

TEST(MCPProcess, ALineLongerThanAnyRequestIsRefusedAndSkipped) {
  MCPProcess server("http://127.0.0.1:1");
  // Valid JSON, so that only its length can refuse it; well past the limit,
  // so that keeping it would show in the process's peak memory.
  const std::size_t length = 256u << 20;
  std::string html(length, 'x');
  server.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"publish_widget","arguments":)"
              R"({"name":"big","html":")" +
              html + R"("}}})");
  html = {};
  auto refused = server.next();
  ASSERT_TRUE(refused.is_object());
  EXPECT_EQ(refused.at("id"), nullptr);
  EXPECT_EQ(refused.at("error").at("code"), -32600);
  EXPECT_NE(std::string(refused.at("error").at("message").as_string()).find("too large"), std::string::npos);
  // The peak stays far below the line: the program never held it whole.
  EXPECT_LT(server.status("VmHWM") * 1024, static_cast<long>(length / 3));

  server.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(server.nextLine(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(server.finish().status, 0);
}

// A hub that takes connections and answers none until released; it counts
// the connections open at once.
class HeldHub {
 public:
  HeldHub() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 256);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~HeldHub() {
    release();
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    for (auto& thread : connections_) thread.join();
  }

  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  int mostAtOnce() {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }

 private:
  void acceptAll() {
    for (;;) {
      int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::lock_guard lock(mutex_);
      ++accepted_;
      mostAtOnce_ = std::max(mostAtOnce_, ++open_);
      connections_.emplace_back([this, connection] { serve(connection); });
    }
  }

  void serve(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return released_; });
      // Counted closed before the answer leaves, so that the call it frees
      // can never be seen open beside it.
      --open_;
    }
    std::string body = R"({"widgets":[],"activeWidgetId":null})";
    std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    [[maybe_unused]] auto sent = ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // State below is protected by mutex_.
  bool released_ = false;
  int accepted_ = 0;
  int open_ = 0;
  int mostAtOnce_ = 0;
  std::vector<std::thread> connections_;
};

TEST(MCPProcess, CallsBeyondTheBoundWaitAndAllAreAnswered) {
  HeldHub hub;
  // Room for the calls in flight, not for one thread and connection per call.
  MCPProcess server(hub.url(), "token", {"/usr/bin/prlimit", "--nofile=128"});
  const int calls = 60;
  for (int id = 1; id <= calls; ++id) {
    server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                R"(,"method":"tools/call","params":{"name":"list_widgets"}})");
  }
  ASSERT_TRUE(eventually([&] { return hub.accepted() >= static_cast<int>(kMaxCallsInFlight); }));
  EXPECT_LE(server.status("Threads"), static_cast<long>(kMaxCallsInFlight) + 2);
  hub.release();

  std::vector<bool> answered(calls + 1, false);
  for (int i = 0; i < calls; ++i) {
    auto answer = server.next();
    ASSERT_TRUE(answer.is_object()) << "answers: " << i;
    const auto& result = answer.at("result");
    EXPECT_FALSE(result.at("isError").as_bool()) << result.at("content").at(0).at("text");
    answered[answer.at("id").as_int64()] = true;
  }
  EXPECT_EQ(std::count(answered.begin() + 1, answered.end(), true), calls);
  EXPECT_LE(hub.mostAtOnce(), static_cast<int>(kMaxCallsInFlight));
  EXPECT_EQ(server.finish().status, 0);
}

// Input that ends while calls run, wait their turn and wait for room: every
// call is answered, then the server ends with status 0.
TEST(MCPProcess, InputThatEndsWithCallsPendingHasThemAllAnsweredThenEnds) {
  HeldHub hub;
  MCPProcess server(hub.url());
  const int calls = static_cast<int>(kMaxCallsInFlight + kMaxWaitingCalls) + 20;
  for (int id = 1; id <= calls; ++id) {
    server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                R"(,"method":"tools/call","params":{"name":"list_widgets"}})");
  }
  ASSERT_TRUE(eventually([&] { return hub.accepted() >= static_cast<int>(kMaxCallsInFlight); }));
  server.closeInput();
  hub.release();
  auto ended = server.finish();
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(std::count(ended.out.begin(), ended.out.end(), '\n'), calls);
  EXPECT_EQ(hub.accepted(), calls);
}

// With every call slot held by a hub that does not answer, the requests
// that need no hub are answered at once, and a call still waiting its turn
// can be cancelled.
TEST(MCPProcess, AnswersPingListAndInitializeWhileCallsWaitAndCancelsAWaitingCall) {
  HeldHub hub;
  MCPProcess server(hub.url());
  const int calls = static_cast<int>(kMaxCallsInFlight) + 4;
  for (int id = 1; id <= calls; ++id) {
    server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                R"(,"method":"tools/call","params":{"name":"list_widgets"}})");
  }
  ASSERT_TRUE(eventually([&] { return hub.accepted() >= static_cast<int>(kMaxCallsInFlight); }));
  server.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  EXPECT_EQ(server.nextLine(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  server.send(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})");
  EXPECT_EQ(server.next().at("result").at("tools").as_array().size(), 16u);
  server.send(R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(server.next().at("id"), "i");
  // The last call waits its turn: cancelled, it never runs or answers.
  server.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(calls) +
              R"(,"reason":"no longer needed"}})");
  server.send(R"({"jsonrpc":"2.0","id":"q","method":"ping"})");
  EXPECT_EQ(server.nextLine(), R"({"jsonrpc":"2.0","id":"q","result":{}})");
  EXPECT_EQ(hub.accepted(), static_cast<int>(kMaxCallsInFlight));
  hub.release();

  std::vector<bool> answered(calls + 1, false);
  for (int i = 0; i < calls - 1; ++i) {
    auto answer = server.next();
    ASSERT_TRUE(answer.is_object()) << "answers: " << i;
    answered[answer.at("id").as_int64()] = true;
  }
  auto ended = server.finish();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(std::count(answered.begin() + 1, answered.end(), true), calls - 1);
  EXPECT_FALSE(answered[calls]);
  EXPECT_EQ(ended.out.find(R"("id":)" + std::to_string(calls) + ","), std::string::npos);
  EXPECT_EQ(hub.accepted(), calls - 1);
}

TEST(MCPProcess, AnAnswerLargerThanAnyOfTheHubsFails) {
  // Valid JSON of the right shape, only too long: with its length announced,
  // and in chunks with none.
  std::string body =
      R"({"widgets":[],"activeWidgetId":")" + std::string(DovelClient::maxAnswerBytes + 1024, 'x') + "\"}";
  std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t start = 0; start < body.size(); start += 1u << 20) {
    auto piece = body.substr(start, 1u << 20);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  for (bool inChunks : {false, true}) {
    TinyHttpServer hub([&](const TinyRequest&) {
      TinyResponse response{200, inChunks ? std::string() : body};
      if (inChunks) response.raw = chunked;
      return response;
    });
    MCPProcess server(hub.baseURL());
    auto [text, isError] = server.call(1, "list_widgets", "{}");
    EXPECT_TRUE(isError) << inChunks;
    EXPECT_NE(text.find("larger than"), std::string::npos) << text.substr(0, 200);
  }
}

TEST(MCPProcess, HelpAndVersionPrintAndExit) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  };
  for (const auto& [arguments, status, out, err] : std::vector<Case>{
           {{"--help"}, 0, "dovel-mcp — the Dovel MCP server for AI agents\n", ""},
           {{"-h"}, 0, "dovel-mcp — the Dovel MCP server for AI agents\n", ""},
           {{"--version"}, 0, "dovel-mcp 0.1.0\n", ""},
           {{"serve"}, 1, "", "dovel-mcp: unknown argument 'serve' — the server takes no arguments"},
           {{"--help", "now"}, 1, "", "dovel-mcp: unknown argument 'now'"},
       }) {
    TempHome home;
    // Standard input stays open: a program that started serving would wait on it.
    CLIProcess process(arguments, home.environment(), home.work(), true, buildBin() / "dovel-mcp");
    ASSERT_TRUE(eventually([&] { return !process.running(); })) << arguments.front() << " started the server";
    auto result = process.finish();
    EXPECT_EQ(result.status, status) << arguments.front();
    EXPECT_TRUE(result.out.starts_with(out)) << result.out;
    EXPECT_TRUE(result.err.starts_with(err)) << result.err;
  }
}

}  // namespace
}  // namespace dovel::test
