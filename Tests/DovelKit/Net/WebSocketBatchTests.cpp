// What the connection's thread does for many short messages: a batch of
// them waits for room once a piece, and messages are read ahead of the
// reader only up to a bound. Over a socket of the test's own, whose steps
// it counts.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "DovelKit/Net/WebSocketConnectionImpl.hpp"

namespace dovel {
namespace {

struct CountingSocket : WebSocketConnection::Impl {
  using Impl::Impl;

  net::awaitable<Failure> open(const URLTarget&) override { co_return std::nullopt; }
  // A peer that has `incoming` more messages of `incomingBytes` ready, and
  // then fails.
  net::awaitable<Failure> read(WebSocketMessage& out) override {
    if (incoming == 0) co_return TransportError{TransportErrorKind::io, "the peer has nothing more"};
    --incoming;
    ++reads;
    out.data.assign(incomingBytes, 'm');
    co_return std::nullopt;
  }
  net::awaitable<Failure> roomToWrite() override {
    ++waitsForRoom;
    co_return std::nullopt;
  }
  net::awaitable<Failure> writePiece(const WebSocketMessage& message, std::size_t offset, std::size_t size,
                                     bool last) override {
    written.push_back({message.data.substr(offset, size), last});
    co_return std::nullopt;
  }
  net::awaitable<Failure> sendPing() override { co_return std::nullopt; }
  net::awaitable<void> closeWith(std::uint16_t) override { co_return; }
  [[nodiscard]] bool closeBegun() const override { return false; }
  void holdSegments(bool) override {}
  void drop() override {}

  // Runs what is queued on the connection's loop until nothing is left.
  void settle() {
    context.restart();
    context.poll();
  }

  struct Written {
    std::string bytes;
    bool last;
  };
  std::size_t incomingBytes = 1024;
  std::size_t incoming = 100'000;
  int reads = 0;
  int waitsForRoom = 0;
  std::vector<Written> written;
};

std::shared_ptr<CountingSocket> openSocket() {
  auto socket = std::make_shared<CountingSocket>(WebSocketOptions{});
  socket->opening = false;
  return socket;
}

// A thousand short answers sent together wait for room once for each piece
// of their bytes, not once each, and go out whole and in order; a long
// message is still written a piece at a time, each with its own wait.
TEST(WebSocketBatch, ShortMessagesSentTogetherWaitForRoomOncePerPiece) {
  auto socket = openSocket();
  constexpr int count = 1000;
  std::vector<WebSocketConnection::Impl::Outgoing> batch;
  std::size_t bytes = 0;
  for (int n = 0; n < count; ++n) {
    std::string text = R"({"t":"close","id":)" + std::to_string(1'000'000 + n) + "}";
    bytes += text.size();
    batch.push_back({{false, std::move(text)}, std::nullopt});
  }
  socket->enqueueAll(std::move(batch));
  socket->settle();
  ASSERT_EQ(socket->written.size(), static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    EXPECT_EQ(socket->written[n].bytes, R"({"t":"close","id":)" + std::to_string(1'000'000 + n) + "}");
    EXPECT_TRUE(socket->written[n].last);
  }
  EXPECT_LE(socket->waitsForRoom, static_cast<int>(bytes / writePieceBytes) + 1);

  auto single = openSocket();
  single->enqueue({{true, std::string(3 * writePieceBytes + 1, 'x')}, std::nullopt});
  single->settle();
  EXPECT_EQ(single->waitsForRoom, 4);
  ASSERT_EQ(single->written.size(), 4u);
  EXPECT_FALSE(single->written[2].last);
  EXPECT_TRUE(single->written[3].last);
}

// A peer that sends without end to a reader that takes nothing fills no
// more than the read-ahead's bound, each message counted with what holding
// it costs: empty or tiny messages meet it as soon as their memory does,
// and a message past it is still read whole. Reading goes on once the
// reader takes one.
TEST(WebSocketBatch, ReadingAheadStopsAtItsBoundAndGoesOnAsTheReaderTakes) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100}, 4 * readAheadBytes}) {
    SCOPED_TRACE(size);
    auto socket = openSocket();
    socket->incomingBytes = size;
    socket->inbox.wanted = true;
    socket->readOn();
    socket->settle();
    const auto cost = queuedCost({false, std::string(size, 'm')});
    const auto bound = static_cast<int>((readAheadBytes + cost - 1) / cost);
    EXPECT_EQ(socket->reads, bound);
    EXPECT_EQ(socket->inbox.size(), static_cast<std::size_t>(bound));
    EXPECT_TRUE(socket->inbox.paused);

    // What a receive does: take one, and let reading go on.
    socket->inbox.take();
    socket->inbox.paused = false;
    socket->readOn();
    socket->settle();
    EXPECT_EQ(socket->reads, bound + 1);
    EXPECT_EQ(socket->inbox.size(), static_cast<std::size_t>(bound));
  }
}

}  // namespace
}  // namespace dovel
