/*
 * Drives the data and db commands of the built CLI against the fixture's fake hub. Each test
 * checks the exit status, standard output, standard error and the requests the hub recorded. Data
 * comes inline, from "@file", or from standard input for "-". A bad or unreadable input, an input
 * over the hub's cap, or an unknown widget stops the run after at most the catalogue read
 * (/admin/list), before anything is written. The db tests cover putting, reading and deleting
 * records, and the query string built from the read options. They also cover two exit codes: 3
 * when matching records may remain unread, and 0 with a note on standard error when a collection
 * holds none.
 */
#include "CLITestFixture.hpp"

namespace dovel::test {
namespace {

using DataTest = CLITest;

TEST_F(DataTest, PushesInlineFileAndStandardInputJSON) {
  hub.addWidget("Clock");
  writeFile("d.json", R"({"value":7})");
  // A file literally named "-". "@-" at the third push reads this file, while a bare "-" reads
  // standard input; the two forms must not be confused.
  writeFile("-", "[1,2]");

  EXPECT_RUN(run({"data", "clock", "42"}), 0, "", "pushed data to Clock\n");
  EXPECT_EQ(hub.requests().back().body, "42");
  EXPECT_RUN(run({"data", "clock", "@d.json"}), 0, "", "pushed data to Clock\n");
  EXPECT_EQ(hub.requests().back().body, R"({"value":7})");
  EXPECT_RUN(run({"data", "clock", "@-"}), 0, "", "pushed data to Clock\n");  // the file named "-"
  EXPECT_EQ(hub.requests().back().body, "[1,2]");
  // The input has spaces around it and after the colon, yet the hub receives {"a":"b"}. The JSON
  // is therefore parsed and re-serialized before sending, not passed through as bytes.
  EXPECT_RUN(run({"data", "clock", "-"}, std::string(R"( {"a": "b"} )")), 0, "", "pushed data to Clock\n");
  EXPECT_EQ(hub.requests().back().body, R"({"a":"b"})");
}

TEST_F(DataTest, BadJSONAndUnreadableFilesSendNothing) {
  hub.addWidget("Clock");
  auto before = [&] { return hub.requests().size(); };
  auto count = before();

  // Only the start of the message is checked; the rest comes from the JSON parser's own wording.
  auto bad = run({"data", "Clock", "hello"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.starts_with("dovel: The given data was not valid JSON")) << bad.err;
  EXPECT_EQ(bad.out, "");

  EXPECT_RUN(run({"data", "Clock", "@missing.json"}), 1, "",
             "dovel: cannot read missing.json (No such file or directory)\n");
  // "@" with nothing after it names the empty path, which the message shows quoted as ''.
  EXPECT_RUN(run({"data", "Clock", "@"}), 1, "", "dovel: cannot read '' (No such file or directory)\n");
  // Empty standard input is refused as invalid JSON rather than sent as an empty body.
  auto empty = run({"data", "Clock", "-"}, std::string());
  EXPECT_EQ(empty.status, 1);
  EXPECT_TRUE(empty.err.starts_with("dovel: The given data was not valid JSON")) << empty.err;
  // Each run asked only for the catalogue.
  EXPECT_EQ(hub.requests().size(), count + 4);
  // Each of the four runs resolved the widget name and then failed on its input. So the catalogue
  // lookup comes before reading or checking the data, and no push follows a failure.
  for (std::size_t i = count; i < hub.requests().size(); ++i) EXPECT_EQ(hub.requests()[i].target, "/admin/list");
}

TEST_F(DataTest, EndlessInputsStopAtTheHubsCap) {
  hub.addWidget("Clock");
  auto count = hub.requests().size();
  // /dev/zero never ends, so the read must stop at the cap instead of exhausting memory. The
  // message names the path as given.
  EXPECT_RUN(run({"data", "Clock", "@/dev/zero"}), 1, "",
             "dovel: /dev/zero is too large — the hub accepts at most 1048576 bytes\n");
  // Standard input from a shell redirection, as a user would give it.
  auto viaShell = [&](const std::string& command) {
    // "$0" is set to the binary's path and exec replaces the shell. The shell sets up the
    // redirection itself, and the exit status is the CLI's own.
    return CLIProcess({"-c", "exec \"$0\" " + command, (buildBin() / "dovel-cli").string()}, env, home.work(), false,
                      "/bin/sh")
        .finish();
  };
  EXPECT_RUN(viaShell("data Clock - </dev/zero"), 1, "",
             "dovel: standard input is too large — the hub accepts at most 1048576 bytes\n");
  // db put reads its body through the same capped reader as data.
  EXPECT_RUN(viaShell("db put Clock log - </dev/zero"), 1, "",
             "dovel: standard input is too large — the hub accepts at most 1048576 bytes\n");
  // Only the catalogue was asked for.
  for (std::size_t i = count; i < hub.requests().size(); ++i) EXPECT_EQ(hub.requests()[i].target, "/admin/list");

  // Exactly the cap is still read and sent.
  writeFile("big.json", "\"" + std::string(1048576 - 2, 'x') + "\"");
  EXPECT_RUN(run({"data", "Clock", "@big.json"}), 0, "", "pushed data to Clock\n");
}

TEST_F(DataTest, UnknownWidgetIsReportedBeforeStandardInputIsRead) {
  // Standard input stays open: reading it would hang the run.
  CLIProcess process({"data", "nope", "-"}, env, home.work(), true);
  // The name is resolved before the input is touched. A failed lookup exits with status 1 at once
  // rather than blocking on a reader that never ends.
  EXPECT_RUN(process.finish(), 1, "", "dovel: no widget matching nope (try `dovel list`)\n");
}

// A hub that does not say whether more match leaves it open.
TEST_F(DataTest, AnAnswerAsLongAsAskedFromAHubThatDoesNotSayMayLeaveRecordsUnread) {
  hub.addWidget("Log");
  // With this off, the hub's answer carries no "more match" indication. Two records with --limit 2
  // fill the answer exactly, so the CLI cannot tell whether it is complete. It exits with status 3
  // and suggests an ascending read, which can be continued.
  hub.saysWhetherMoreMatch = false;
  for (auto body : {"1", "2"}) ASSERT_EQ(run({"db", "put", "log", "runs", body}).status, 0);
  auto read = run({"db", "get", "log", "runs", "--limit", "2"});
  EXPECT_EQ(read.status, 3);
  EXPECT_EQ(read.err,
            "this answer holds 2 records, as many as asked for, and more may match — a newest-first read cannot go "
            "on from here: read oldest first with `dovel db get log runs --order asc --limit 2` and go on as it then "
            "says\n");
}

TEST_F(DataTest, EndpointPrintsURLAndToken) {
  auto id = hub.addWidget("Clock");
  // The URL goes to standard output and the token with its warning to standard error, so a script
  // can capture the address alone.
  EXPECT_RUN(run({"endpoint", "Clock"}), 0, "https://192.168.1.5:8443/api/data/" + id + "\n",
             "token: " + hub.token() +
                 "\nthis is the hub's shared write token, not scoped to this widget: it also reads any widget's "
                 "records over the device port — treat it as a secret\n");
}

TEST_F(DataTest, RecordsArePutReadAndDeleted) {
  auto id = hub.addWidget("Log");
  // The first record in a new collection gets id 1, and the message reports the id the hub
  // assigned.
  EXPECT_RUN(run({"db", "put", "log", "runs", R"({"ok":true})"}), 0, "", "stored record 1 in collection runs of Log\n");
  EXPECT_RUN(run({"db", "put", "log", "runs", "2"}), 0, "", "stored record 2 in collection runs of Log\n");
  // With --record the body replaces record 1 through a PUT, and no new id is used. The later read
  // shows record 1 holding 3.
  EXPECT_RUN(run({"db", "put", "log", "runs", "3", "--record", "1"}), 0, "",
             "stored record 1 in collection runs of Log\n");
  EXPECT_EQ(hub.requests().back().method, "PUT");
  // The next new record gets id 3, after the existing 1 and 2.
  EXPECT_RUN(run({"db", "put", "log", "runs", "4"}), 0, "", "stored record 3 in collection runs of Log\n");

  EXPECT_RUN(run({"db", "get", "log", "runs"}), 0,
             R"({"records":[{"id":1,"body":3,"ts":1700000000.5},{"id":2,"body":2,"ts":1700000000.5},)"
             R"({"id":3,"body":4,"ts":1700000000.5}]})"
             "\n",
             "");
  // Without read options no query string is sent at all.
  EXPECT_EQ(hub.lastStoreQuery, "");
  ASSERT_EQ(run({"db", "get", "log", "runs", "--order", "desc", "--since=1.5", "--limit", "1000"}).status, 0);
  // The query always lists limit, since and order in that order, whatever order the arguments came
  // in.
  EXPECT_EQ(hub.lastStoreQuery, "?limit=1000&since=1.5&order=desc");
  ASSERT_EQ(run({"db", "get", id, "runs", "--limit=2", "--since", "10"}).status, 0);
  // The widget is named by its id here. --since 10 is sent as 10.0, so the value is parsed as a
  // number and printed again rather than copied.
  EXPECT_EQ(hub.lastStoreQuery, "?limit=2&since=10.0");

  EXPECT_RUN(run({"db", "delete", "log", "runs", "--record", "2"}), 0, "",
             "deleted record 2 from collection runs of Log\n");
  // Without --record the whole collection is cleared. Two records were left after record 2 went,
  // and the message counts them.
  EXPECT_RUN(run({"db", "delete", "log", "runs"}), 0, "", "deleted 2 records from collection runs of Log\n");
}

// A mistyped collection reads as an empty one: a read of it is a result
// (status 0) with a note that it holds none, and a clear of it says that
// nothing was there; a "back up, then clear" chain goes through both and
// leaves the other collection as it was.
TEST_F(DataTest, ACollectionThatHoldsNoRecordsSaysSo) {
  hub.addWidget("Clock");
  ASSERT_EQ(run({"db", "put", "Clock", "temps", "1"}).status, 0);
  // "tmeps" is a misspelling of the collection "temps" created just above.
  const std::string none = "collection tmeps of Clock holds no records: nothing was ";
  const std::string why = " (a mistyped collection name reads as an empty collection)\n";
  // An empty read still prints a valid {"records":[]} on standard output with status 0. The note
  // goes to standard error so it does not spoil the output.
  EXPECT_RUN(run({"db", "get", "Clock", "tmeps"}), 0, "{\"records\":[]}\n", none + "read" + why);
  EXPECT_RUN(run({"db", "delete", "Clock", "tmeps"}), 0, "", none + "deleted" + why);
  auto shellEnv = env;
  shellEnv["D"] = (buildBin() / "dovel-cli").string();
  // Because the read exits 0, && lets the clear run, and both notes reach standard error in order.
  // The clear touches only "tmeps".
  auto chain = CLIProcess({"-c", R"("$D" db get Clock tmeps > backup.json && "$D" db delete Clock tmeps)"}, shellEnv,
                          home.work(), false, "/bin/sh")
                   .finish();
  EXPECT_EQ(chain.status, 0) << chain.err;
  EXPECT_EQ(chain.err, none + "read" + why + none + "deleted" + why);
  EXPECT_EQ(readFile(home.work() / "backup.json"), "{\"records\":[]}\n");
  ASSERT_EQ(hub.widgets.size(), 1u);
  // The real collection still holds its one record after the chain.
  EXPECT_EQ(hub.collections.at(0).records.size(), 1u);
}

TEST_F(DataTest, DeleteNeverWidensABadRecordIdToTheWholeCollection) {
  hub.addWidget("Log");
  ASSERT_EQ(run({"db", "put", "log", "runs", "1"}).status, 0);
  // A malformed id is a usage error with status 1. It is never read as "no --record", which would
  // clear the whole collection.
  EXPECT_RUN(run({"db", "delete", "log", "runs", "--record=abc"}), 1, "",
             "dovel: --record takes a record id, a whole number from 1 (got abc)\n");
  EXPECT_RUN(run({"db", "delete", "log", "runs", "--record"}), 1, "",
             "dovel: --record needs a value (--record VALUE or --record=VALUE)\n");
  EXPECT_EQ(hub.collections.at(0).records.size(), 1u);
}

TEST_F(DataTest, ATypoInARecordDeleteDeletesNothing) {
  hub.addWidget("Clock");
  for (auto body : {"1", "2", "3"}) ASSERT_EQ(run({"db", "put", "Clock", "temps", body}).status, 0);
  auto count = hub.requests().size();
  // Three slips: a misspelled option, an id given without --record, and --record without a value.
  // Any of them could widen a record delete into clearing the collection, so each must fail with
  // status 1 and a "dovel: " message.
  for (auto arguments : std::vector<std::vector<std::string>>{{"db", "delete", "Clock", "temps", "--recrod", "2"},
                                                              {"db", "delete", "Clock", "temps", "2"},
                                                              {"db", "delete", "Clock", "temps", "--record"}}) {
    auto result = run(arguments);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(result.err.starts_with("dovel: ")) << result.err;
  }
  // Not even the catalogue was read: argument checks run before the widget name is resolved.
  EXPECT_EQ(hub.requests().size(), count);
  EXPECT_EQ(hub.collections.at(0).records.size(), 3u);
}

TEST_F(DataTest, PuttingAMissingRecordSaysTheRecordIsMissing) {
  hub.addWidget("Log");
  ASSERT_EQ(run({"db", "put", "log", "runs", "1"}).status, 0);
  // The hub's 404 is turned into a message that suggests leaving --record out to add a record. A
  // put to a missing id does not create one.
  EXPECT_RUN(
      run({"db", "put", "log", "runs", "2", "--record", "9"}), 1, "",
      "dovel: not found (404) — leave --record out to add a new record: there is no record 9 in collection runs of "
      "Log\n");
  // The failed put left the collection unchanged.
  EXPECT_EQ(hub.collections.at(0).records.size(), 1u);
}

}  // namespace
}  // namespace dovel::test
