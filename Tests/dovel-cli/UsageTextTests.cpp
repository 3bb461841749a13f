#include "dovel-cli/UsageText.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "DovelKit/Protocol/HubLimits.hpp"

namespace dovel {
namespace {

TEST(UsageText, HasTheCommandTableByteForByte) {
  // With this token file path the text is 44 lines of 2,852 bytes: the
  // command table, its db get line naming the default count, the status
  // of an answer that leaves matching records unread and the note an empty
  // collection gets (it is a result, status 0), the versions line naming how
  // many the hub keeps, the lines on "--" and on a command's own help, the token named
  // as a new user knows it, and the closing line pointing at a command that
  // exists.
  auto text = usageText("~/Library/Application Support/Dovel/write-token");
  EXPECT_EQ(text.size(), 2852u);
  EXPECT_NE(text.find("[--order asc|desc]  # N is 100 unless given (max 1000); exit 3: matching records remain "
                      "unread; none at all: exit 0 and a note on stderr\n"),
            std::string::npos);
  EXPECT_NE(text.find("# list a widget's code history (* = current; the newest " +
                      std::to_string(HubLimits::keptVersions) + " are kept)\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n" + std::string(kEndOfOptionsLine) + " <argument>…"), std::string::npos);
  EXPECT_NE(text.find("\n  dovel help <command>  "), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 43);  // 44 lines
  EXPECT_TRUE(text.starts_with("dovel — develop & publish Dovel widgets\n\nUSAGE\n"));
  EXPECT_NE(text.find("  DOVEL_TOKEN  the write token (default: read from\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("  Run dovel new <name> for a starter widget to begin from."));
}

TEST(UsageText, NamesTheGivenTokenFile) {
  auto text = usageText("/home/x/.local/share/Dovel/write-token");
  EXPECT_NE(text.find("(default: read from\n               /home/x/.local/share/Dovel/write-token)\n"
                      "  --token / --url override either, per-invocation.\n"),
            std::string::npos);
}

}  // namespace
}  // namespace dovel
