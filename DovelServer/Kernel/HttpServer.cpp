#include "DovelServer/Kernel/HttpServer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <thread>

#include "DovelServer/Kernel/HttpSession.hpp"

namespace dovel {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::shared_ptr<net::ssl::context> makeTLSContext(const TLSPem& pem) {
  auto context = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
  context->use_certificate_chain(net::buffer(pem.certificatePEM));
  context->use_private_key(net::buffer(pem.privateKeyPEM), net::ssl::context::pem);
  return context;
}

}  // namespace

struct HttpServer::Impl {
  struct Listener {
    ListenerSettings settings;
    std::shared_ptr<const Router> router;
    std::shared_ptr<net::ssl::context> tls;
    std::unique_ptr<tcp::acceptor> acceptor;
  };

  explicit Impl(ServerOptions opts) : options(std::move(opts)), shared(std::make_shared<kernel::SessionShared>()) {
    shared->timeouts = options.timeouts;
  }

  net::awaitable<void> acceptLoop(Listener& listener) {
    auto& acceptor = *listener.acceptor;
    while (acceptor.is_open()) {
      auto [ec, socket] = co_await acceptor.async_accept(net::make_strand(ioc), net::as_tuple(net::use_awaitable));
      if (ec) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;
      }
      kernel::startSession(std::move(socket), listener.router, listener.tls, shared);
    }
  }

  // Idempotent; any thread.
  void beginStop() {
    std::vector<std::shared_ptr<kernel::SessionControl>> sessions;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) return;
      shared->stopping = true;
      sessions.assign(shared->sessions.begin(), shared->sessions.end());
      shared->onDrained = [this] { ioc.stop(); };
      if (!running) return;
    }
    net::post(acceptorStrand, [this] {
      for (auto& listener : listeners) {
        boost::system::error_code ignored;
        if (listener.acceptor) listener.acceptor->close(ignored);
      }
      if (signals) signals->cancel();
    });
    for (auto& session : sessions) {
      net::post(session->executor, [session] {
        session->stopping = true;
        if (!session->busy && session->close) session->close();
      });
    }
    graceTimer.expires_after(options.timeouts.shutdownGrace);
    graceTimer.async_wait([this](boost::system::error_code) { forceClose(); });
    if (sessions.empty()) ioc.stop();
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
    ioc.stop();
  }

  ServerOptions options;
  net::io_context ioc;
  net::strand<net::io_context::executor_type> acceptorStrand{ioc.get_executor()};
  net::steady_timer graceTimer{ioc};
  std::unique_ptr<net::signal_set> signals;
  std::vector<Listener> listeners;
  std::shared_ptr<kernel::SessionShared> shared;
  bool running = false;  // protected by shared->mutex
  bool ran = false;
};

HttpServer::HttpServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpServer::~HttpServer() {
  // Connections still parked in the loop end with it, before the acceptors go.
  impl_->ioc.stop();
}

std::optional<ServerError> HttpServer::addListener(ListenerSettings settings, Router router) {
  Impl::Listener listener{std::move(settings), std::make_shared<const Router>(std::move(router)), nullptr, nullptr};
  if (listener.settings.tls) {
    try {
      listener.tls = makeTLSContext(*listener.settings.tls);
    } catch (const std::exception& error) {
      return ServerError{ServerErrorKind::tls, std::string("the TLS certificate or key cannot be used: ") + error.what()};
    }
  }
  impl_->listeners.push_back(std::move(listener));
  return std::nullopt;
}

std::optional<ServerError> HttpServer::run(std::function<void(const std::vector<std::uint16_t>&)> onListening) {
  auto& impl = *impl_;
  if (impl.ran) return std::nullopt;
  impl.ran = true;

  std::vector<std::uint16_t> ports;
  for (auto& listener : impl.listeners) {
    const auto& settings = listener.settings;
    try {
      auto acceptor = std::make_unique<tcp::acceptor>(impl.acceptorStrand);
      tcp::endpoint endpoint(net::ip::make_address(settings.host), settings.port);
      acceptor->open(endpoint.protocol());
      acceptor->set_option(net::socket_base::reuse_address(true));
      acceptor->bind(endpoint);
      acceptor->listen(settings.backlog);
      ports.push_back(acceptor->local_endpoint().port());
      listener.acceptor = std::move(acceptor);
    } catch (const std::exception& error) {
      for (auto& opened : impl.listeners) opened.acceptor.reset();
      return ServerError{ServerErrorKind::bind, "cannot listen on " + settings.host + ":" +
                                                    std::to_string(settings.port) + ": " + error.what()};
    }
  }

  {
    std::lock_guard lock(impl.shared->mutex);
    if (impl.shared->stopping) {
      for (auto& listener : impl.listeners) listener.acceptor.reset();
      return std::nullopt;
    }
    impl.running = true;
  }

  if (impl.options.stopOnSignals) {
    impl.signals = std::make_unique<net::signal_set>(impl.acceptorStrand, SIGTERM, SIGINT);
    impl.signals->async_wait([&impl](boost::system::error_code ec, int) {
      if (!ec) impl.beginStop();
    });
  }
  for (auto& listener : impl.listeners) {
    net::co_spawn(impl.acceptorStrand, impl.acceptLoop(listener), net::detached);
  }

  auto work = net::make_work_guard(impl.ioc);
  std::vector<std::thread> threads;
  const std::size_t count = std::max<std::size_t>(1, impl.options.threads);
  for (std::size_t i = 0; i < count; ++i) threads.emplace_back([&impl] { impl.ioc.run(); });
  if (onListening) onListening(ports);
  for (auto& thread : threads) thread.join();

  for (auto& listener : impl.listeners) {
    boost::system::error_code ignored;
    if (listener.acceptor) listener.acceptor->close(ignored);
  }
  if (impl.signals) impl.signals->cancel();
  return std::nullopt;
}

void HttpServer::stop() { impl_->beginStop(); }

}  // namespace dovel
