#include "DovelServer/Kernel/TLSGate.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <utility>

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

// Runs `action` on the connection's loop from any thread, while `alive` lives.
template <class Alive, class Action>
std::function<void()> onLoop(const std::shared_ptr<SessionShared>& shared, const SessionControl& control,
                             const std::shared_ptr<Alive>& alive, Action action) {
  return [weakShared = std::weak_ptr<SessionShared>(shared), executor = control.executor,
          weakAlive = std::weak_ptr<Alive>(alive), action = std::move(action)] {
    auto server = weakShared.lock();
    if (!server) return;
    remoteWake(std::move(server), executor, [weakAlive, action] {
      if (auto target = weakAlive.lock()) action(*target);
    })();
  };
}

// The hello's claim on the server's budget while its bytes wait in the
// socket: while it is put together, and then until the handshake reads it.
class HelloClaim {
 public:
  HelloClaim(HelloBudget& budget, std::shared_ptr<HelloBudget::Claim> claim)
      : budget_(budget), claim_(std::move(claim)) {}
  HelloClaim(const HelloClaim&) = delete;
  HelloClaim& operator=(const HelloClaim&) = delete;
  ~HelloClaim() { release(); }

  bool raise(std::size_t bytes, HelloBudget::Hello hello) { return budget_.raise(claim_, bytes, hello); }
  void release() { budget_.release(*claim_); }

 private:
  HelloBudget& budget_;
  std::shared_ptr<HelloBudget::Claim> claim_;
};

// A hello that the budget may cut: its connection closes, and its wait
// for a place, if it waits, ends.
struct CuttableHello {
  TLSStream& stream;
  std::shared_ptr<Waiter> waiter;

  void cut() {
    stream.close();
    waiter->wake();
  }
};

// The deadline of a held place: pressed once every place is taken and
// others wait, the handshake also ends once the peer has made no step of it
// for `busyQuiet` since the server's last flight, so only a holder that is
// not progressing gives way.
struct PlacePress {
  TLSStream& stream;
  std::chrono::milliseconds busyQuiet;
  bool handshaking = false;
  bool pressed = false;

  void press() {
    pressed = true;
    if (handshaking) stream.expires_when_quiet(busyQuiet);
  }
};

}  // namespace

net::awaitable<bool> gatedHandshake(TLSStream& stream, const std::shared_ptr<SessionShared>& shared,
                                    SessionControl& control) {
  using Clock = std::chrono::steady_clock;
  const auto& timeouts = shared->timeouts;
  const auto deadline = Clock::now() + timeouts.request;
  stream.expires_after(timeouts.request);
  // A hello crosses a local network in milliseconds: from its first byte
  // it has a short deadline of its own. Its bytes wait in the socket until
  // the handshake reads them, while it is put together and while it waits
  // for a place; meanwhile the whole size it announced counts against the
  // server's budget, where each address makes room from its own claims
  // first. A peer that sends nothing waits for the request deadline,
  // holding little.
  auto waiter = std::make_shared<Waiter>(control.executor);
  auto cuttable = std::make_shared<CuttableHello>(CuttableHello{stream, waiter});
  auto claim = std::make_shared<HelloBudget::Claim>();
  claim->address = control.remoteAddress;
  claim->cut = onLoop(shared, control, cuttable, [](CuttableHello& hello) { hello.cut(); });
  HelloClaim helloClaim(shared->hellos, claim);
  bool begun = false;
  auto assembling = [&](std::size_t announcedEnd) {
    if (!std::exchange(begun, true)) stream.expires_by(Clock::now() + timeouts.tlsHello);
    return helloClaim.raise(announcedEnd, HelloBudget::Hello::assembling);
  };
  if (auto [error] = co_await stream.async_wait_client_hello(assembling, kAsTuple); error) co_return false;
  // A stop that came while the hello did (it closed the stream) is not waited out.
  if (control.stopping || !stream.socket().is_open()) co_return false;
  const std::size_t helloBytes = stream.client_hello_bytes();
  if (!helloClaim.raise(helloBytes, HelloBudget::Hello::whole)) co_return false;
  stream.expires_after(std::chrono::duration_cast<Clock::duration>(deadline - Clock::now()));

  auto placePress = std::make_shared<PlacePress>(PlacePress{stream, timeouts.tlsBusyHold});
  auto ticket = std::make_shared<HandshakeSlots::Ticket>();
  ticket->address = control.remoteAddress;
  ticket->places = HandshakeSlots::placesFor(helloBytes);
  // Both before the ticket may wait: a grant, and a press, may come at once.
  ticket->wake = grantedWake(shared, control, waiter);
  ticket->press = onLoop(shared, control, placePress, [](PlacePress& pressed) { pressed.press(); });
  Place place(shared, ticket);
  if (!place.take()) {
    control.wake = [waiter] { waiter->wake(); };
    // However the coroutine ends, the stop no longer reaches for the waiter.
    struct WakeCleared {
      SessionControl& control;
      ~WakeCleared() { control.wake = nullptr; }
    } cleared{control};
    co_await waiter->wait(deadline);
    const bool granted = place.settle();
    if (control.stopping || !stream.socket().is_open()) co_return false;
    if (!granted || Clock::now() >= deadline) {
      // The peer would otherwise see its connection close without a word.
      stream.refuse_handshake();
      co_return false;
    }
  }
  // A device on the network finishes in milliseconds; a peer that stalls
  // holds its place no longer than this, and while others wait for one,
  // only as long as it keeps answering the server's flights in time.
  stream.expires_after(std::min<Clock::duration>(timeouts.tlsHandshake, deadline - Clock::now()));
  // The handshake's first step, before it waits, reads the whole hello:
  // from then on its bytes are the place's.
  helloClaim.release();
  placePress->handshaking = true;
  if (placePress->pressed) stream.expires_when_quiet(timeouts.tlsBusyHold);
  auto [error] = co_await stream.async_handshake(kAsTuple);
  if (error == boost::beast::error::timeout) {
    // As for a wait that outlasts the request: not without a word.
    stream.refuse_handshake();
  }
  co_return !error;
}

}  // namespace dovel::kernel
