// The write time-out of each piece of a message, over a socket whose steps
// the test orders: a real peer cannot make a timer handler late on purpose.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>

#include "DovelKit/Net/WebSocketConnectionImpl.hpp"

namespace dovel {
namespace {

using namespace std::chrono_literals;

// Writes pieces without a peer. The first piece is written just as its time
// runs out: the I/O thread is held past the time-out, so that piece's timer
// handler is already queued, behind the write's own completion, when the
// write is done. The second piece is written at once.
struct LateFirstPiece : WebSocketConnection::Impl {
  using Impl::Impl;

  net::awaitable<Failure> open(const URLTarget&) override { co_return std::nullopt; }
  net::awaitable<Failure> read(WebSocketMessage&) override { co_return std::nullopt; }
  // The second piece waits a turn of the I/O thread for its room; the first
  // goes on at once, so nothing runs between its timer's start and its write.
  net::awaitable<Failure> roomToWrite() override {
    if (piecesWritten == 0) co_return std::nullopt;
    net::steady_timer soon(context, std::chrono::steady_clock::now());
    co_await soon.async_wait(kTuple);
    co_return std::nullopt;
  }
  net::awaitable<Failure> writePiece(const WebSocketMessage&, std::size_t offset, std::size_t, bool) override {
    if (offset == 0) {
      // Due long before the piece's timer, so that, once the held thread
      // goes on, the write's completion is queued ahead of the timer's handler.
      net::steady_timer written(context, std::chrono::steady_clock::time_point{});
      std::this_thread::sleep_for(options.writeTimeout * 2);
      co_await written.async_wait(kTuple);
    }
    ++piecesWritten;
    co_return std::nullopt;
  }
  net::awaitable<Failure> sendPing() override { co_return std::nullopt; }
  net::awaitable<void> closeWith(std::uint16_t) override { co_return; }
  [[nodiscard]] bool closeBegun() const override { return false; }
  void holdSegments(bool) override {}
  void drop() override { dropped = true; }

  int piecesWritten = 0;
  bool dropped = false;
};

// A piece written within its own time-out is not cut by the handler of the
// piece before it, which came late: neither the link nor the next piece's
// time-out is that piece's to end.
TEST(WebSocketWriteTimeOut, ALateHandlerOfAnEarlierPieceLeavesTheNextPieceAlone) {
  WebSocketOptions options;
  options.writeTimeout = 20ms;
  auto socket = std::make_shared<LateFirstPiece>(std::move(options));
  const WebSocketMessage message{true, std::string(writePieceBytes + 1, 'x')};
  std::optional<Failure> result;
  net::co_spawn(socket->context, socket->writeInTime(message), [&](const std::exception_ptr&, Failure failed) {
    result = std::move(failed);
    // run() returns once the pieces' timers are done: a handler left queued
    // would keep the socket, and so its own loop, alive.
    socket->guard.reset();
  });
  socket->context.run();

  ASSERT_TRUE(result);
  EXPECT_FALSE(*result) << (*result)->description;
  EXPECT_EQ(socket->piecesWritten, 2);
  EXPECT_FALSE(socket->dropped);
}

}  // namespace
}  // namespace dovel
