// `dovel db get` against a real hub, its advice on reading on followed to
// the end over collections made to be awkward (records sharing a ts across
// the end of an answer, answers the size bound cuts, newest first): every
// record that matches is read once, and where no read can go on the tool
// says so and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "support/CLIProcess.hpp"
#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

// `count` records stamped `ts`, put one after the other.
struct SameTs {
  double ts;
  int count;
};

struct Collection {
  std::string name;
  std::vector<SameTs> records;
  std::size_t padBytes;  // in each record's body
  StoreQuery first;      // the first read; the records it selects are those to read
  bool readable;         // whether reading on can reach every one, or leaves the rest of one ts
};

// What following the tool's advice read.
struct Followed {
  std::vector<StoreRecord> records;  // in the order read, the repeats it announced left out
  std::vector<std::string> commands;
  std::vector<std::string> notes;
  int status = -1;       // of the last run
  std::string lastNote;  // its standard error
};

class ReadingOnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub_.store->publishWithID("w", "<p>records</p>"));
    env_ = home_.environment();
    env_["DOVEL_URL"] = "http://127.0.0.1:" + std::to_string(*hub_.ports.adminPort);
    env_["DOVEL_TOKEN"] = kWriteToken;
  }

  // Puts the collection's records through the hub's own store, which alone
  // can stamp them with the times given; returns them as stored.
  std::vector<StoreRecord> put(const Collection& collection) {
    std::vector<StoreRecord> stored;
    const auto at = *RecordCollection::named("w", collection.name);
    for (const auto& [ts, count] : collection.records) {
      for (int i = 0; i < count; ++i) {
        const JSONValue body(JSONValue::Object{{"n", static_cast<double>(stored.size())},
                                               {"pad", std::string(collection.padBytes, 'x')}});
        auto done = hub_.records->put(at, body, ts);
        EXPECT_TRUE(done);
        if (done) stored.push_back({done->id, body, ts});
      }
    }
    return stored;
  }

  static std::vector<std::string> options(const StoreQuery& query) {
    std::vector<std::string> words;
    if (query.order) words.insert(words.end(), {"--order", *query.order});
    if (query.since) words.insert(words.end(), {"--since", std::to_string(*query.since)});
    if (query.limit) words.insert(words.end(), {"--limit", std::to_string(*query.limit)});
    return words;
  }

  // Runs `dovel db get` with the collection's first read, then each command
  // its note names, until it exits 0 or names none; leaves out the records
  // each note says come again, after checking that they are the ones read
  // last. A note that reads from the start drops what was read.
  Followed follow(const Collection& collection) {
    Followed followed;
    std::vector<std::string> arguments{"db", "get", "w", collection.name};
    for (auto& word : options(collection.first)) arguments.push_back(word);
    std::size_t again = 0;
    for (int step = 0; step < 40; ++step) {
      followed.commands.push_back(joined(arguments));
      auto run = runCLI(arguments, env_, home_.work());
      followed.status = run.status;
      followed.lastNote = run.err;
      followed.notes.push_back(run.err);
      auto answer = decodeJSON<StoreRecordsResult>(run.out);
      if (!answer) {
        ADD_FAILURE() << "not records: " << run.out.substr(0, 200) << run.err;
        return followed;
      }
      auto& records = answer->records;
      if (again > records.size() || again > followed.records.size()) {
        ADD_FAILURE() << "fewer records than the note said come again";
        return followed;
      }
      for (std::size_t i = 0; i < again; ++i) {
        EXPECT_EQ(records[i].id, followed.records[followed.records.size() - again + i].id) << "repeat " << i;
      }
      followed.records.insert(followed.records.end(), records.begin() + static_cast<std::ptrdiff_t>(again),
                              records.end());
      if (run.status == 0) {
        EXPECT_EQ(run.err, "");
        return followed;
      }
      EXPECT_EQ(run.status, 3) << run.err;
      const auto open = run.err.find('`');
      if (open == std::string::npos) return followed;
      const auto close = run.err.find('`', open + 1);
      arguments = words(run.err.substr(open + 1, close - open - 1));
      if (arguments.empty() || arguments.front() != "dovel") {
        ADD_FAILURE() << run.err;
        return followed;
      }
      arguments.erase(arguments.begin());
      again = repeatsNamed(run.err);
      if (run.err.find("newest-first read cannot go on") != std::string::npos) followed.records.clear();
    }
    ADD_FAILURE() << "the advice does not end: " << followed.commands.back();
    return followed;
  }

  static std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
  }

  static std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
  }

  // How many records the note says the next answer begins with again.
  static std::size_t repeatsNamed(const std::string& note) {
    if (note.find("begins again with the last record here") != std::string::npos) return 1;
    const std::string many = "begins again with the last ";
    const auto at = note.find(many);
    return at == std::string::npos ? 0 : std::stoul(note.substr(at + many.size()));
  }

  RunningHub hub_;
  TempHome home_;
  std::map<std::string, std::string> env_;
};

TEST_F(ReadingOnTest, FollowingTheAdviceReadsEveryRecordOnceOrSaysWhyItCannot) {
  constexpr std::size_t mib = 1 << 20;
  const Collection collections[] = {
      {"limit-1", {{1, 1}, {2, 1}, {3, 1}}, 0, {.limit = 1, .order = "asc"}, true},
      {"limit-1-shared", {{1, 3}, {2, 1}}, 0, {.limit = 1, .order = "asc"}, true},
      {"shared-across-the-end", {{1, 1}, {2, 4}, {3, 2}}, 0, {.limit = 3, .order = "asc"}, true},
      {"one-ts-fills-answers", {{5, 250}, {6, 1}}, 0, {.order = "asc"}, true},
      {"since-with-shared-ts",
       {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}},
       0,
       {.limit = 2, .since = 2, .order = "asc"},
       true},
      {"newest-first-default-count", {{1, 50}, {2, 50}, {3, 50}}, 0, {}, true},
      {"cut", {{1, 3}, {2, 3}, {3, 3}, {4, 3}}, mib, {.limit = 1000, .order = "asc"}, true},
      {"cut-across-a-shared-ts", {{1, 6}, {2, 5}, {3, 1}}, mib, {.limit = 1000, .order = "asc"}, true},
      {"newest-first-cut",
       {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}},
       mib,
       {.limit = 1000},
       true},
      {"one-ts-fills-the-bound", {{4, 10}, {5, 1}}, mib, {.limit = 1000, .order = "asc"}, false},
      {"one-ts-fills-the-largest-limit", {{5, 1001}, {6, 1}}, 0, {.limit = 1000, .order = "asc"}, false},
  };
  for (const auto& collection : collections) {
    SCOPED_TRACE(collection.name);
    auto stored = put(collection);
    std::erase_if(stored, [&](const StoreRecord& record) { return record.ts < collection.first.since.value_or(0); });
    const auto followed = follow(collection);
    std::set<std::int64_t> ids;
    for (const auto& record : followed.records) EXPECT_TRUE(ids.insert(record.id).second) << "twice: " << record.id;

    EXPECT_EQ(followed.status, 0) << followed.lastNote;
    // Oldest first, as stored, unless one newest-first answer held them all.
    auto read = followed.records;
    std::ranges::sort(read, {}, &StoreRecord::id);
    if (collection.readable) {
      EXPECT_EQ(read, stored) << joined(followed.commands);
      continue;
    }
    // Only records of the ts that fills a whole answer are out of reach; a
    // note names them, and the records stamped later are read.
    std::vector<StoreRecord> unread;
    std::ranges::set_difference(stored, read, std::back_inserter(unread), {}, &StoreRecord::id, &StoreRecord::id);
    ASSERT_FALSE(unread.empty());
    EXPECT_EQ(read.size() + unread.size(), stored.size());
    EXPECT_TRUE(std::ranges::all_of(unread, [&](const auto& record) { return record.ts == unread.front().ts; }));
    const auto named = "no read reaches the records stamped " + decimalText(unread.front().ts) + " past";
    EXPECT_TRUE(std::ranges::any_of(followed.notes, [&](const auto& note) {
      return note.find(named) != std::string::npos;
    })) << joined(followed.notes);
  }
}

}  // namespace
}  // namespace dovel::test
