#include "DovelServer/Kernel/HttpServer.hpp"

#include <malloc.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include "DovelKit/Net/NetAliases.hpp"
#include "DovelServer/Http/EventLoopHandle.hpp"
#include "DovelServer/Kernel/HttpSession.hpp"
#include "DovelServer/Kernel/TLSServerContext.hpp"

namespace dovel {

namespace {

// The context the calling thread runs, for wakes that need not cross threads.
thread_local const net::io_context* runningContext = nullptr;

// Posts to one loop while it lives; the broadcasters may keep it longer.
class LoopPoster : public EventLoopHandle {
 public:
  explicit LoopPoster(net::io_context& context) : context_(&context) {}

  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    if (context_) net::post(*context_, std::move(work));
  }

  // The loop is about to be destroyed: later posts are dropped.
  void retire() {
    std::lock_guard lock(mutex_);
    context_ = nullptr;
  }

 private:
  std::mutex mutex_;
  net::io_context* context_;  // protected by mutex_; null once retired
};

// Every request on a loop allocates and frees a few buffers of about 17 KiB
// (OpenSSL's records, the answer's body). With glibc's default threshold of
// 128 KiB, a loop serving many connections keeps handing the top of its
// heap back to the kernel and faulting it in again, which cost more than the
// TLS itself. Process-wide, set once; freed heap stays up to this per arena.
// glibc gives threads up to eight arenas per core, and malloc_trim leaves the
// top of every arena but the main one: with the relay's thread per stream,
// 64 streams could keep 8 MiB each. One arena per I/O loop bounds what stays
// to what the loops keep anyway.
void keepFreedHeapForReuse(std::size_t ioThreads) {
  constexpr int kTrimThreshold = 8 * 1024 * 1024;
  static const bool set = [ioThreads] {
    const bool threshold = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    return mallopt(M_ARENA_MAX, static_cast<int>(std::max<std::size_t>(1, ioThreads))) == 1 && threshold;
  }();
  (void)set;
}

}  // namespace

namespace kernel {

bool runsOnThisThread(const net::any_io_executor& executor) {
  return runningContext && &net::query(executor, net::execution::context) == runningContext;
}

}  // namespace kernel

// The connections one listener holds, in all and by remote address, against
// its limits. Accepted on the accepting loop, released on any loop.
struct ConnectionCounts {
  ConnectionCounts(std::optional<std::size_t> total, std::optional<std::size_t> perAddress)
      : total(total), perAddress(perAddress) {}

  // Counts a connection from `address`; false when the listener or the
  // address already holds its limit.
  bool admit(const net::ip::address& address) {
    std::lock_guard lock(mutex);
    if (total && held >= *total) return false;
    auto found = open.find(address);
    if (perAddress && found != open.end() && found->second >= *perAddress) return false;
    if (found == open.end()) found = open.emplace(address, 0).first;
    ++found->second;
    ++held;
    return true;
  }

  void release(const net::ip::address& address) {
    std::lock_guard lock(mutex);
    auto found = open.find(address);
    if (found == open.end()) return;
    --held;
    if (--found->second == 0) open.erase(found);
  }

  const std::optional<std::size_t> total;
  const std::optional<std::size_t> perAddress;
  std::mutex mutex;
  // State below is protected by mutex.
  std::size_t held = 0;
  std::map<net::ip::address, std::size_t> open;
};

// Everything that lives on the event loops: one loop per I/O thread, so that
// a connection's work never crosses threads or waits on a shared queue. The
// first loop also accepts and hands each connection to the next loop in
// turn. Destroying it closes every socket the loops still hold, accepted-
// but-unserved ones included; the accepting loop goes first, since its
// pending accepts hold sockets of the other loops, and the loops go after
// the objects whose parked handlers they hold.
struct EventLoop {
  explicit EventLoop(std::size_t threads) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) {
      contexts.push_back(std::make_unique<net::io_context>(1));
      posters.push_back(std::make_shared<LoopPoster>(*contexts.back()));
    }
    graceTimer = std::make_unique<net::steady_timer>(*contexts.front());
  }

  ~EventLoop() {
    for (auto& poster : posters) poster->retire();
    stopAll();
    acceptors.clear();
    signals.reset();
    graceTimer.reset();
    contexts.front().reset();
    contexts.clear();
  }

  net::io_context& acceptingContext() { return *contexts.front(); }

  // The loop for the next accepted connection; the accepting loop only.
  net::io_context& nextContext() { return *contexts[next++ % contexts.size()]; }

  void stopAll() {
    for (auto& context : contexts) {
      if (context) context->stop();
    }
  }

  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<std::shared_ptr<LoopPoster>> posters;  // one per context, in the same order
  std::unique_ptr<net::steady_timer> graceTimer;
  std::unique_ptr<net::signal_set> signals;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::size_t next = 0;
};

struct HttpServer::Impl {
  struct Listener {
    ListenerSettings settings;
    std::shared_ptr<const Router> router;
    std::shared_ptr<net::ssl::context> tls;
    std::shared_ptr<ConnectionCounts> counts;  // null without a limit
  };

  explicit Impl(ServerOptions opts)
      : options(std::move(opts)),
        loop(std::make_unique<EventLoop>(options.threads)),
        shared(std::make_shared<kernel::SessionShared>(options)) {}

  net::awaitable<void> acceptLoop(tcp::acceptor& acceptor, const Listener& listener) {
    while (acceptor.is_open()) {
      auto [ec, socket] =
          co_await acceptor.async_accept(loop->nextContext().get_executor(), net::as_tuple(net::use_awaitable));
      if (ec) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) co_return;
        // Out of descriptors the connection stays queued and every retry
        // fails at once: wait instead of spinning until one is freed.
        net::steady_timer pause(acceptor.get_executor(), options.timeouts.acceptRetry);
        co_await pause.async_wait(net::as_tuple(net::use_awaitable));
        continue;
      }
      // Answers go out in more than one write (head, body, TLS records): with
      // Nagle's algorithm each later write waits for the peer's delayed ACK.
      boost::system::error_code ignored;
      boost::system::error_code unknown;
      const auto peer = socket.remote_endpoint(unknown).address();
      std::function<void()> released;
      if (listener.counts) {
        // Neither one host nor all of them together may take every
        // descriptor the process may open.
        if (unknown || !listener.counts->admit(peer)) {
          socket.close(ignored);
          continue;
        }
        released = [counts = listener.counts, peer] { counts->release(peer); };
      }
      socket.set_option(tcp::no_delay(true), ignored);
      kernel::startSession(std::move(socket), unknown ? std::string() : peer.to_string(), listener.router, listener.tls,
                           shared, std::move(released));
    }
  }

  // Idempotent; any thread.
  void beginStop() {
    std::vector<std::shared_ptr<kernel::SessionControl>> sessions;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) return;
      shared->stopping = true;
      if (!running) return;
      sessions.assign(shared->sessions.begin(), shared->sessions.end());
      auto* events = loop.get();
      shared->onDrained = [events] { events->stopAll(); };
      net::post(loop->acceptingContext(), [this] {
        for (auto& acceptor : loop->acceptors) {
          boost::system::error_code ignored;
          acceptor->close(ignored);
        }
        if (loop->signals) loop->signals->cancel();
      });
      for (auto& session : sessions) {
        net::post(session->executor, [session] {
          session->stopping = true;
          if (!session->busy && session->close) session->close();
          if (session->wake) session->wake();
        });
      }
      // The timer belongs to the accepting loop, which may be running.
      net::post(loop->acceptingContext(), [this] {
        loop->graceTimer->expires_after(options.timeouts.shutdownGrace);
        loop->graceTimer->async_wait([this](boost::system::error_code) { forceClose(); });
      });
      if (sessions.empty()) loop->stopAll();
    }
  }

  // The grace time is over: cut every connection still open.
  void forceClose() {
    std::vector<std::shared_ptr<kernel::SessionControl>> sessions;
    {
      std::lock_guard lock(shared->mutex);
      sessions.assign(shared->sessions.begin(), shared->sessions.end());
    }
    for (auto& session : sessions) {
      net::post(session->executor, [session] {
        if (session->close) session->close();
      });
    }
    loop->stopAll();
  }

  // Destroys the event loop; wakes posted from other threads stop first.
  void dropLoop() {
    {
      std::lock_guard lock(shared->mutex);
      shared->loopGone = true;
    }
    loop.reset();
  }

  ServerOptions options;
  std::vector<Listener> listeners;
  std::unique_ptr<EventLoop> loop;
  std::shared_ptr<kernel::SessionShared> shared;
  bool running = false;  // protected by shared->mutex
  bool ran = false;
};

HttpServer::HttpServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpServer::~HttpServer() = default;

std::optional<ServerError> HttpServer::addListener(ListenerSettings settings, Router router) {
  Impl::Listener listener{std::move(settings), std::make_shared<const Router>(std::move(router)), nullptr, nullptr};
  if (listener.settings.maxConnections || listener.settings.maxConnectionsPerAddress) {
    listener.counts = std::make_shared<ConnectionCounts>(listener.settings.maxConnections,
                                                         listener.settings.maxConnectionsPerAddress);
  }
  if (listener.settings.tls) {
    try {
      listener.tls = kernel::makeServerTLSContext(*listener.settings.tls);
    } catch (const std::exception& error) {
      return ServerError{ServerErrorKind::tls,
                         std::string("the TLS certificate or key cannot be used: ") + error.what()};
    }
  }
  impl_->listeners.push_back(std::move(listener));
  return std::nullopt;
}

std::optional<ServerError> HttpServer::run(std::function<void(const std::vector<std::uint16_t>&)> onListening) {
  auto& impl = *impl_;
  if (impl.ran) return std::nullopt;
  impl.ran = true;
  keepFreedHeapForReuse(impl.options.threads);
  auto& loop = *impl.loop;

  std::vector<std::uint16_t> ports;
  for (auto& listener : impl.listeners) {
    const auto& settings = listener.settings;
    try {
      auto acceptor = std::make_unique<tcp::acceptor>(loop.acceptingContext());
      tcp::endpoint endpoint(net::ip::make_address(settings.host), settings.port);
      acceptor->open(endpoint.protocol());
      acceptor->set_option(net::socket_base::reuse_address(true));
      acceptor->bind(endpoint);
      acceptor->listen(settings.backlog);
      ports.push_back(acceptor->local_endpoint().port());
      loop.acceptors.push_back(std::move(acceptor));
    } catch (const boost::system::system_error& error) {
      // The code's own message: what() also names the Boost source file that threw.
      impl.dropLoop();
      return ServerError{
          ServerErrorKind::bind,
          "cannot listen on " + settings.host + ":" + std::to_string(settings.port) + ": " + error.code().message(),
          settings.port, error.code()};
    } catch (const std::exception& error) {
      impl.dropLoop();
      return ServerError{
          ServerErrorKind::bind,
          "cannot listen on " + settings.host + ":" + std::to_string(settings.port) + ": " + error.what(),
          settings.port};
    }
  }

  bool stoppedEarly = false;
  {
    std::lock_guard lock(impl.shared->mutex);
    stoppedEarly = impl.shared->stopping;
    if (!stoppedEarly) impl.running = true;
  }
  if (stoppedEarly) {
    impl.dropLoop();
    return std::nullopt;
  }

  if (impl.options.stopOnSignals) {
    loop.signals = std::make_unique<net::signal_set>(loop.acceptingContext(), SIGTERM, SIGINT);
    loop.signals->async_wait([&impl](boost::system::error_code ec, int) {
      if (!ec) impl.beginStop();
    });
  }
  for (std::size_t i = 0; i < impl.listeners.size(); ++i) {
    net::co_spawn(loop.acceptingContext(), impl.acceptLoop(*loop.acceptors[i], impl.listeners[i]), net::detached);
  }

  {
    std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
    for (auto& context : loop.contexts) work.push_back(net::make_work_guard(*context));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < loop.contexts.size(); ++i) {
      threads.emplace_back([&context = *loop.contexts[i], poster = loop.posters[i]] {
        runningContext = &context;
        setCurrentEventLoop(poster);
        context.run();
        setCurrentEventLoop(nullptr);
        runningContext = nullptr;
      });
    }
    if (onListening) onListening(ports);
    for (auto& thread : threads) thread.join();
  }

  {
    std::lock_guard lock(impl.shared->mutex);
    impl.running = false;
  }
  impl.dropLoop();
  return std::nullopt;
}

void HttpServer::stop() { impl_->beginStop(); }

void HttpServer::returnFreedMemory() { impl_->shared->memoryReturn.returnWanted(); }

}  // namespace dovel
