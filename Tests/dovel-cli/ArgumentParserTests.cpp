/*
 * Tests parseArgs with a table of cases, each giving an argument list and the expected split into
 * positional words, options with their values, bare flags and keys given more than once. Whether
 * an option takes the next argument as its value depends on the value-key set from
 * optionValueKeys(). In these cases, "--name x" binds x, while "--force x" and "--Name x" leave x
 * positional. Each failing expectation prints the input list, so a broken row can be told apart
 * from the others.
 */
#include "dovel-cli/ArgumentParser.hpp"
#include "dovel-cli/Dispatch.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

// The keys that take a value. A value key followed by nothing, or by another option, becomes a
// flag instead.
const std::set<std::string>& valueKeys = optionValueKeys();

struct ParseCase {
  std::vector<std::string> arguments;
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  // Defaults to empty, so most rows leave it out. It gains a key only when that key is given a
  // value twice ("--name=a --name=b" keeps b and records name). "--name=a --name" or "--force
  // --force" leave it empty.
  std::set<std::string> repeated = {};
};

TEST(ArgumentParser, SplitsPositionalOptionsAndFlags) {
  const std::vector<ParseCase> cases{
      {{}, {}, {}, {}},
      {{"--name", "Clock", "file.html"}, {"file.html"}, {{"name", "Clock"}}, {}},
      {{"--name"}, {}, {}, {"name"}},
      // A value key followed by another option has lost its value.
      {{"--name", "--force"}, {}, {}, {"name", "force"}},
      {{"--record", "--help", "x"}, {"x"}, {}, {"record", "help"}},
      {{"--name", "-h"}, {}, {{"name", "-h"}}, {}},
      {{"--note", "x"}, {}, {{"note", "x"}}, {}},
      {{"--force", "x"}, {"x"}, {}, {"force"}},
      {{"--note=x"}, {}, {{"note", "x"}}, {}},
      {{"--a=b=c"}, {}, {{"a", "b=c"}}, {}},
      {{"--out="}, {}, {{"out", ""}}, {}},
      {{"--=x"}, {}, {{"", "x"}}, {}},
      {{"--name=a", "--name=b"}, {}, {{"name", "b"}}, {}, {"name"}},
      {{"--record", "999", "x", "--record=998"}, {"x"}, {{"record", "998"}}, {}, {"record"}},
      {{"--name=a", "--name"}, {}, {{"name", "a"}}, {"name"}},
      {{"-h", "-", ""}, {"-h", "-", ""}, {}, {}},
      // "--" ends the options: what follows is positional, whatever it is.
      {{"--"}, {}, {}, {}},
      {{"--name", "x", "--", "--help", "-h", "--", "--a=b"}, {"--help", "-h", "--", "--a=b"}, {{"name", "x"}}, {}},
      {{"a", "--", "b"}, {"a", "b"}, {}, {}},
      {{"--name", "--", "x"}, {"x"}, {}, {"name"}},
      {{"--force", "--force"}, {}, {}, {"force"}},
      {{"a", "--limit", "5", "b", "--Name", "x"}, {"a", "b", "x"}, {{"limit", "5"}}, {"Name"}},
  };
  // Every case checks all four fields, so a row that expects nothing in a field also proves that
  // nothing leaked into it.
  for (const auto& c : cases) {
    auto parsed = parseArgs(c.arguments, valueKeys);
    EXPECT_EQ(parsed.positional, c.positional) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.options, c.options) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.flags, c.flags) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.repeated, c.repeated) << testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace dovel
