/*
 * Checks the plaintext codecs for requests and response heads, and the ReplayWindow that decides
 * which request ids are fresh. A request plaintext opens with a four-byte length, read back with
 * readUInt32, followed by its JSON. Every malformed input is expected to come back as the single
 * error badFrame.
 */
#include "DovelKit/Relay/RelayE2EMessages.hpp"
#include "DovelKit/Relay/RelayE2EReplayWindow.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

using RelayE2E::Failure;

TEST(RelayE2EMessages, RequestRoundTrip) {
  RelayE2E::Headers headers{{"Accept", "application/json"}};
  // Both an empty body and one holding the extreme byte values 0 and 255 must come back byte for
  // byte.
  for (const Bytes& body : {Bytes{}, Bytes{0, 1, 2, 255}}) {
    auto plaintext = RelayE2E::encodeReq("POST", "/api/pulse", headers, body);
    auto request = RelayE2E::decodeReq(plaintext);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/api/pulse");
    EXPECT_EQ(request->headers, headers);
    EXPECT_EQ(request->body, body);
  }
  auto plaintext = RelayE2E::encodeReq("GET", "/active", {}, {});
  // With an empty body, everything after the four-byte prefix is the JSON, and the prefix must
  // equal its size.
  std::string json(plaintext.begin() + 4, plaintext.end());
  EXPECT_EQ(json, R"({"method":"GET","path":"/active","headers":{}})");
  EXPECT_EQ(RelayE2E::readUInt32(plaintext.data(), 0), json.size());
}

TEST(RelayE2EMessages, BadRequestsAreBadFrames) {
  Bytes notJSON = RelayE2E::bigEndianBytes(std::uint32_t{3});
  notJSON.insert(notJSON.end(), {'a', 'b', 'c'});
  Bytes missingMember = RelayE2E::bigEndianBytes(std::uint32_t{2});
  missingMember.insert(missingMember.end(), {'{', '}'});
  Bytes tooLong = RelayE2E::bigEndianBytes(std::uint32_t{100});
  tooLong.push_back('{');
  // The cases are three bytes too short for a prefix, a prefix of 100 with one byte after it, text
  // that is not JSON, and an object missing every member.
  for (const Bytes& bad : {Bytes{0, 0, 2}, tooLong, notJSON, missingMember}) {
    auto request = RelayE2E::decodeReq(bad);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), Failure::badFrame);
  }
}

TEST(RelayE2EMessages, Heads) {
  auto head = RelayE2E::decodeHead(RelayE2E::encodeHead(404, {{"a", "b"}}));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 404);
  EXPECT_EQ(head->headers, (RelayE2E::Headers{{"a", "b"}}));
  // An unknown member is tolerated, but a missing status or one too large for an integer is not.
  EXPECT_TRUE(RelayE2E::decodeHead(bytesOf(R"({"status":200,"headers":{},"extra":1})")));
  EXPECT_EQ(RelayE2E::decodeHead(bytesOf(R"({"headers":{}})")).error(), Failure::badFrame);
  EXPECT_EQ(RelayE2E::decodeHead(bytesOf(R"({"status":1e12,"headers":{}})")).error(), Failure::badFrame);
}

TEST(RelayE2EReplayWindow, AcceptsEachIdOnce) {
  RelayE2E::ReplayWindow window;
  // Id 0 is refused even on a fresh window, so ids start at 1.
  EXPECT_FALSE(window.accept(0));
  EXPECT_TRUE(window.accept(1));
  EXPECT_FALSE(window.accept(1));

  RelayE2E::ReplayWindow outOfOrder;
  EXPECT_TRUE(outOfOrder.accept(5));
  // wouldAccept only reports: accept(3) still succeeds after it, and only then does wouldAccept(3)
  // turn false.
  EXPECT_TRUE(outOfOrder.wouldAccept(3));
  EXPECT_TRUE(outOfOrder.accept(3));
  EXPECT_FALSE(outOfOrder.wouldAccept(3));
  EXPECT_FALSE(outOfOrder.accept(3));
  EXPECT_TRUE(outOfOrder.accept(1));
  EXPECT_FALSE(outOfOrder.accept(5));
}

TEST(RelayE2EReplayWindow, SlidesOverTheLast1024Ids) {
  RelayE2E::ReplayWindow window;
  EXPECT_TRUE(window.accept(2000));
  // The window spans 1024 ids, so after 2000 the oldest usable id is 2000 - 1023 = 977.
  EXPECT_FALSE(window.accept(976));
  EXPECT_TRUE(window.accept(977));
  EXPECT_FALSE(window.accept(977));

  RelayE2E::ReplayWindow jump;
  EXPECT_TRUE(jump.accept(1));
  // A jump of exactly 1024 makes the window 2..1025, which pushes 1 out while 2..1024 stay unseen.
  EXPECT_TRUE(jump.accept(1 + 1024));
  EXPECT_FALSE(jump.accept(1));
  for (std::uint64_t id = 2; id <= 1024; ++id) EXPECT_TRUE(jump.accept(id)) << id;
  for (std::uint64_t id = 2; id <= 1025; ++id) EXPECT_FALSE(jump.accept(id)) << id;

  // Shifts by amounts that are and are not multiples of 64 keep old bits.
  RelayE2E::ReplayWindow shifts;
  // The gaps 64, 1, 225 and 700 all leave 10 within 1024 of 1000, so every id must still be
  // remembered.
  for (std::uint64_t id : {10, 74, 75, 300, 1000}) EXPECT_TRUE(shifts.accept(id)) << id;
  for (std::uint64_t id : {10, 74, 75, 300, 1000}) EXPECT_FALSE(shifts.accept(id)) << id;
  EXPECT_TRUE(shifts.accept(11));

  RelayE2E::ReplayWindow high;
  // At the top of the range, the window is UINT64_MAX-1023..UINT64_MAX with no wraparound.
  EXPECT_TRUE(high.accept(UINT64_MAX));
  EXPECT_FALSE(high.accept(5));
  EXPECT_TRUE(high.accept(UINT64_MAX - 1023));
  EXPECT_FALSE(high.accept(UINT64_MAX - 1024));
}

}  // namespace
}  // namespace dovel
