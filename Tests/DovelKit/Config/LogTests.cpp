/*
 * Tests that the text of a message cannot split a log line or forge another one, both in
 * escapedLogText and in what Log writes to standard error.
 */
#include "DovelKit/Config/Log.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

namespace dovel {
namespace {

TEST(Log, ControlCharactersInAMessageCannotEndTheLine) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  } cases[] = {
      {"widget=a\nid=b", "widget=a\\nid=b"},
      {"a\r\n[com.doveldisplay/sse] info: forged", "a\\r\\n[com.doveldisplay/sse] info: forged"},
      {"tab\tback\\slash", "tab\\tback\\\\slash"},
      {std::string_view("nul\0esc\x1b[2Jdel\x7f", 15), "nul\\x00esc\\x1b[2Jdel\\x7f"},
      {"next\xc2\x85line\xe2\x80\xa8sep\xe2\x80\xa9", "next\\u{0085}line\\u{2028}sep\\u{2029}"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x90\xa6",
       "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x90\xa6"},  // printable text stays
      {"cut\xc2", "cut\xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedLogText(c.text), c.escaped) << c.escaped;
}

TEST(Log, WritesOneLinePerMessage) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // Flushed before fd 2 is swapped, so that earlier buffered output does not land in the pipe.
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(pipeEnds[1], 2);
  Log("s", "c").error("action: no 'x' registered for a\n[s/c] info: forged");
  ::dup2(saved, 2);
  ::close(saved);
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  // The whole message, forged prefix included, arrives as one "[s/c] error: …" line.
  EXPECT_EQ(text, "[s/c] error: action: no 'x' registered for a\\n[s/c] info: forged\n");
}

}  // namespace
}  // namespace dovel
