#include "DovelServer/Kernel/TLSGate.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>

#include "DovelServer/Kernel/StreamSession.hpp"

namespace dovel::kernel {

namespace {

namespace net = boost::asio;
constexpr auto kAsTuple = net::as_tuple(net::use_awaitable);

// A place asked for or held by one connection. Whatever ends the coroutine
// that owns it (the loop's teardown included) gives the place back or takes
// the ticket out of its line, so that no ticket outlives its connection.
class Place {
 public:
  Place(std::shared_ptr<SessionShared> shared, std::shared_ptr<HandshakeSlots::Ticket> ticket)
      : shared_(std::move(shared)), ticket_(std::move(ticket)) {}
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() {
    if (settled_ ? held_ : shared_->handshakes.settle(ticket_)) shared_->handshakes.giveBack(*ticket_);
  }

  // True when taken at once; otherwise the ticket waits in its line.
  bool take() {
    held_ = shared_->handshakes.take(ticket_);
    settled_ = held_;
    return held_;
  }

  // Ends the wait: true when the place was granted meanwhile.
  bool settle() {
    held_ = shared_->handshakes.settle(ticket_);
    settled_ = true;
    return held_;
  }

 private:
  std::shared_ptr<SessionShared> shared_;
  std::shared_ptr<HandshakeSlots::Ticket> ticket_;
  bool settled_ = false;  // no longer waiting in a line
  bool held_ = false;
};

// Tells `waiter` its place is granted, from any thread. Holds neither the
// server's shared state nor the waiter: a ticket left in a line keeps
// nothing of its connection alive.
std::function<void()> grantedWake(const std::shared_ptr<SessionShared>& shared, const SessionControl& control,
                                  const std::shared_ptr<Waiter>& waiter) {
  return [weakShared = std::weak_ptr<SessionShared>(shared), executor = control.executor,
          weakWaiter = std::weak_ptr<Waiter>(waiter)] {
    auto alive = weakShared.lock();
    if (!alive) return;
    remoteWake(std::move(alive), executor, [weakWaiter] {
      if (auto waiter = weakWaiter.lock()) waiter->news();
    })();
  };
}

}  // namespace

net::awaitable<bool> gatedHandshake(TLSStream& stream, const std::shared_ptr<SessionShared>& shared,
                                    SessionControl& control) {
  using Clock = std::chrono::steady_clock;
  const auto& timeouts = shared->timeouts;
  const auto deadline = Clock::now() + timeouts.request;
  stream.expires_after(timeouts.request);
  if (auto [error] = co_await stream.async_wait_client_hello(kAsTuple); error) co_return false;
  // A stop that came while the hello did (it closed the stream) is not waited out.
  if (control.stopping || !stream.socket().is_open()) co_return false;

  auto waiter = std::make_shared<Waiter>(control.executor);
  auto ticket = std::make_shared<HandshakeSlots::Ticket>();
  ticket->address = control.remoteAddress;
  ticket->wake = grantedWake(shared, control, waiter);  // before the ticket may wait: a grant may come at once
  Place place(shared, ticket);
  if (!place.take()) {
    control.wake = [waiter] { waiter->wake(); };
    // However the coroutine ends, the stop no longer reaches for the waiter.
    struct WakeCleared {
      SessionControl& control;
      ~WakeCleared() { control.wake = nullptr; }
    } cleared{control};
    co_await waiter->wait(deadline);
    if (!place.settle()) co_return false;
    if (control.stopping || !stream.socket().is_open() || Clock::now() >= deadline) co_return false;
  }
  // A device on the network finishes in milliseconds; a peer that stalls
  // holds its place no longer than this.
  const auto left = std::chrono::duration_cast<Clock::duration>(deadline - Clock::now());
  stream.expires_after(std::min<Clock::duration>(timeouts.tlsHandshake, left));
  auto [error] = co_await stream.async_handshake(kAsTuple);
  co_return !error;
}

}  // namespace dovel::kernel
