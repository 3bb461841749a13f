/*
 * Checks the pieces the hub applies to relay traffic. RelayFrame turns relay JSON text into frames
 * and back, with strict base64 bodies and hand-built answer texts that must match the coder's
 * output byte for byte. The request checks decide which paths, headers and relay links pass.
 * RelayedLines cuts a stream arriving in arbitrary pieces into event-stream lines under a length
 * bound. Each test builds its objects fresh; split feeds every piece and then calls finish, so a
 * last unended line still comes out.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "DovelServer/Relay/RelayFrame.hpp"
#include "DovelServer/Relay/RelayedLines.hpp"
#include "DovelServer/Relay/RelayedRequestCheck.hpp"

namespace dovel {
namespace {

TEST(RelayFrame, DecodesWhatTheRelaySendsAndDropsWhatIsMalformed) {
  // Unknown members and a null id are ignored, so this decodes to a frame equal to one built from
  // its kind alone.
  auto hello = RelayFrame::decode(R"({"t":"hello","id":null,"extra":[1]})");
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, RelayFrame{"hello"});
  auto ping = RelayFrame::decode(R"({"t":"ping","id":1})");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->id, 1);

  // Each case has no kind, a member of the wrong type, or text that is not a JSON object; any of
  // these makes decode give back nothing rather than a partial frame.
  for (const char* bad : {R"({"id":3})", R"({"t":"req","id":"3"})", R"({"t":3})", R"({"t":"head","status":2.5})",
                          R"({"t":"head","headers":{"a":1}})", R"({"t":"req","body":7})", "[1]", "not json", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(RelayFrame::decode(bad));
  }
}

TEST(RelayFrame, WritesOnlyTheMembersOfEachKind) {
  // The expected texts fix member order (kind, id, then headers and status, or body) and show that
  // members a kind does not use are not written at all.
  EXPECT_EQ(*RelayFrame::end(7).encode(), R"({"t":"end","id":7})");
  EXPECT_EQ(*RelayFrame::head(7, 426, {}).encode(), R"({"t":"head","id":7,"headers":{},"status":426})");
  EXPECT_EQ(*RelayFrame::chunk(7, bytesOf("hi?")).encode(), R"({"t":"chunk","id":7,"body":"aGk/"})");
  EXPECT_EQ(*RelayFrame::opened(2).encode(), R"({"t":"opened","id":2})");
}

// The reader's answers, made without the record coder, read as the coder
// writes them.
TEST(RelayFrame, PreparedAnswersAreTheFramesTheCoderWrites) {
  // The 64-bit extremes and a negative id check that the hand-built texts spell every id exactly
  // as the coder does.
  for (const std::int64_t id : {std::int64_t{0}, std::int64_t{7}, std::int64_t{-3}, INT64_MAX, INT64_MIN}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(RelayFrame::encodedBare("close", id), RelayFrame::close(id).encode());
    EXPECT_EQ(RelayFrame::encodedBare("opened", id), RelayFrame::opened(id).encode());
    EXPECT_EQ(RelayFrame::encodedBare("end", id), RelayFrame::end(id).encode());
    for (const int status : {400, 401, 421, 426}) {
      EXPECT_EQ(RelayFrame::encodedRefusal(id, status, ""), RelayFrame::head(id, status, {}).encode());
    }
    // Only this refusal carries a retry-after header; an empty value in the other refusals gives
    // an empty headers object.
    EXPECT_EQ(RelayFrame::encodedRefusal(id, 503, "10"), RelayFrame::head(id, 503, {{"retry-after", "10"}}).encode());
  }
}

TEST(RelayFrame, BodiesAreStrictStandardBase64) {
  RelayFrame frame{"req"};
  frame.body = "aGk/";
  EXPECT_EQ(frame.bodyBytes(), bytesOf("hi?"));
  // Missing padding, an inner space, a character outside the standard alphabet and a trailing
  // newline are each refused.
  for (const char* bad : {"aGk", "aG k/", "aGk_", "aQ", "aQ=\n"}) {
    SCOPED_TRACE(bad);
    frame.body = bad;
    EXPECT_FALSE(frame.bodyBytes());
  }
}

TEST(RelayedRequestCheck, PathsMustStartWithSlashAndHoldNoControlsOrSpaces) {
  EXPECT_TRUE(isRelayablePath("/active"));
  EXPECT_TRUE(isRelayablePath("/api/data/x/stream?since=1"));
  // The cases cover empty, relative and absolute-URL forms, a space, and control bytes such as CR
  // LF, tab, DEL and one after a double slash.
  for (const char* bad : {"", "active", "http://evil/", "/a b", "/a\r\nHost: x", "/a\tb", "/a\x7f", "//\x01"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(isRelayablePath(bad));
  }
}

TEST(RelayedRequestCheck, DropsHeadersWithLineBreaksAndHopByHopOnes) {
  RelayE2E::Headers headers{{"authorization", "Bearer t"},
                            {"accept", "text/event-stream"},
                            {"x-evil", "a\r\nHost: b"},
                            {"x-nul", std::string("a\0b", 3)},
                            {"x-bad\nname", "v"},
                            {"Connection", "close"},
                            {"transfer-encoding", "chunked"},
                            {"upgrade", "websocket"},
                            {"Keep-Alive", "5"},
                            {"te", "trailers"},
                            {"host", "elsewhere"},
                            {"content-length", "99"}};
  // Only the two plain headers survive: any name or value holding CR, LF or NUL is dropped, as are
  // hop-by-hop, host and content-length headers, whatever their case.
  EXPECT_EQ(relayableHeaders(headers),
            (RelayE2E::Headers{{"authorization", "Bearer t"}, {"accept", "text/event-stream"}}));
}

TEST(RelayedRequestCheck, PlainRelayLinksOnlyToLoopback) {
  // wss passes for any host; plain ws passes only for loopback, including all of 127.x and [::1].
  for (const char* good : {"wss://relay.example.com/uplink", "ws://127.0.0.1:9/uplink", "ws://localhost/uplink",
                           "ws://[::1]:80/uplink", "ws://127.1.2.3/uplink"}) {
    EXPECT_TRUE(isAllowedRelayURL(good)) << good;
  }
  for (const char* bad : {"ws://relay.example.com/uplink", "ws://10.0.0.1/uplink", "ws://128.0.0.1/", "nonsense"}) {
    EXPECT_FALSE(isAllowedRelayURL(bad)) << bad;
  }
}

// The length-bound test below uses lines of exactly this length and of one byte more.
constexpr std::size_t kLongestLine = 1000;

std::vector<std::string> split(const std::vector<std::string>& pieces) {
  RelayedLines lines(kLongestLine);
  std::vector<std::string> out;
  auto collect = [&](const std::string& line) {
    out.push_back(line);
    return true;
  };
  for (const auto& piece : pieces) lines.feed(piece, collect);
  lines.finish(collect);
  return out;
}

// Lines end where the device's reader ends them, at LF, CR and CR LF only:
// a value holding U+2028, U+2029, U+0085, VT or FF stays one event.
TEST(RelayedLines, SplitsAtTheEventStreamsTerminatorsOnlyAsItArrives) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(split({"data: 1\n\n: ping\n\n"}), (Lines{"data: 1", ": ping"}));
  // A CR ending one piece and an LF starting the next make one terminator, so no empty line
  // appears between a and b.
  EXPECT_EQ(split({"a\r", "\nb\rc\r\n"}), (Lines{"a", "b", "c"}));
  const std::string kept =
      "data: {\"data\":\"a\vb\fc\xC2\x85"
      "d\xE2\x80\xA8"
      "e\xE2\x80\xA9"
      "f\"}";
  EXPECT_EQ(split({kept.substr(0, 20), kept.substr(20) + "\n\n"}), (Lines{kept}));
  EXPECT_EQ(split({"caf\xC3\xA9 \xC2\xA9\n"}), (Lines{"caf\xC3\xA9 \xC2\xA9"}));
  // An invalid byte comes out as the replacement character rather than failing the line.
  EXPECT_EQ(split({"bad \xFF\n"}), (Lines{"bad \xEF\xBF\xBD"}));
  EXPECT_EQ(split({"last"}), (Lines{"last"}));

  // A line goes out as soon as its end arrives.
  RelayedLines lines(kLongestLine);
  std::vector<std::string> seen;
  // The callback returns true to keep feeding; "data: 2" is held until a terminator arrives or
  // finish is called.
  lines.feed("data: 1\ndata: 2", [&](const std::string& line) { return seen.push_back(line), true; });
  EXPECT_EQ(seen, (Lines{"data: 1"}));
}

// Each byte is scanned once, from where the last piece left off: a text cut
// at any point, or fed a byte at a time, splits as it does whole, with CR LF
// cut between two pieces.
TEST(RelayedLines, SplitsTheSameWhereverThePiecesAreCut) {
  const std::string text = "data: 1\r\n: ping\rx\n\ny\xE2\x80\xA8z\xC2\x85w\r\n\r\nlast";
  const auto whole = split({text});
  ASSERT_EQ(whole, (std::vector<std::string>{"data: 1", ": ping", "x", "y\xE2\x80\xA8z\xC2\x85w", "last"}));
  // Every offset from 1 to size minus 1 is tried, so each CR LF pair and each multi-byte character
  // is cut between pieces at least once.
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    EXPECT_EQ(split({text.substr(0, cut), text.substr(cut)}), whole) << "cut at " << cut;
  }
  std::vector<std::string> bytes;
  for (char byte : text) bytes.emplace_back(1, byte);
  EXPECT_EQ(split(bytes), whole);
}

// A line longer than an event can be fails the stream as soon as it grows
// past the bound, whether it comes in pieces or whole; one of the longest
// length still goes out.
TEST(RelayedLines, ALineLongerThanTheBoundFailsAndOneAtTheBoundGoesOut) {
  using Fed = RelayedLines::Fed;
  const std::string longest(kLongestLine, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Fed last;
    std::size_t lines;
  };
  // The bound is inclusive: a line of kLongestLine bytes passes, while one more byte fails even
  // before a terminator arrives. In the last case "a" goes out before the long line fails, so one
  // line is seen.
  const std::vector<Case> cases = {
      {"the longest line, in pieces", {longest.substr(0, 400), longest.substr(400), "\n"}, Fed::ok, 1},
      {"the longest line, whole", {longest + "\nnext\n"}, Fed::ok, 2},
      {"one byte more, in pieces, never ended", {longest.substr(0, 400), longest.substr(400), "x"}, Fed::tooLong, 0},
      {"one byte more, whole", {"a\n" + longest + "x\n"}, Fed::tooLong, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayedLines lines(kLongestLine);
    std::size_t seen = 0;
    Fed fed = Fed::ok;
    for (const auto& piece : c.pieces) {
      fed = lines.feed(piece, [&](const std::string&) { return ++seen, true; });
      // Feeding stops at the first result that is not ok, so no piece after a failure is passed
      // in.
      if (fed != Fed::ok) break;
    }
    EXPECT_EQ(fed, c.last);
    EXPECT_EQ(seen, c.lines);
  }
}

}  // namespace
}  // namespace dovel
