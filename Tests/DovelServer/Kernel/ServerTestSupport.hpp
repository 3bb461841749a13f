#pragma once

// What the kernel's server tests share: a test router, a server run on its
// own thread for the length of a test, loopback listeners (plain and TLS),
// a WebSocket upgrade request and a TLS client's hello.

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "DovelServer/Kernel/HttpServer.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestHttpClient.hpp"

namespace dovel::test {

inline const std::string kToken = "secret";

inline std::optional<HttpResponse> tokenGate(const HttpRequest& request) {
  if (request.header("Authorization") == "Bearer " + kToken) return std::nullopt;
  return HttpResponse::status(401);
}

inline Router testRouter() {
  Router router;
  router.get("/echo/:id/:name", openGate, [](const HttpRequest& r) {
    return HttpResponse::bytes("text/plain",
                               *r.pathParam("id") + "|" + *r.pathParam("name") + "|" + r.queryItem("q").value_or("-"));
  });
  router.get("/status/:code", openGate,
             [](const HttpRequest& r) { return HttpResponse::status(std::stoi(*r.pathParam("code"))); });
  router.post("/upload", tokenGate,
              [](const HttpRequest& r) { return HttpResponse::bytes("text/plain", std::to_string(r.body.size())); });
  router.get("/throw", openGate, [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("boom"); });
  return router;
}

// Options for a test's server: no signal handling, a short grace and linger.
inline ServerOptions testServerOptions(ServerTimeouts timeouts = {},
                                       std::size_t tlsHandshakesAtOnce = ServerOptions{}.tlsHandshakesAtOnce) {
  ServerOptions options;
  options.timeouts = timeouts;
  options.tlsHandshakesAtOnce = tlsHandshakesAtOnce;
  options.stopOnSignals = false;
  options.timeouts.shutdownGrace = std::chrono::milliseconds(500);
  options.timeouts.linger = std::chrono::milliseconds(200);
  return options;
}

// Runs a server on its own thread for the length of a test.
class RunningServer {
 public:
  explicit RunningServer(std::vector<std::pair<ListenerSettings, Router>> listeners, ServerTimeouts timeouts = {},
                         std::size_t tlsHandshakesAtOnce = ServerOptions{}.tlsHandshakesAtOnce)
      : RunningServer(std::move(listeners), testServerOptions(timeouts, tlsHandshakesAtOnce)) {}

  RunningServer(std::vector<std::pair<ListenerSettings, Router>> listeners, const ServerOptions& options) {
    server_ = std::make_unique<HttpServer>(options);
    for (auto& [settings, router] : listeners) {
      if (auto error = server_->addListener(settings, std::move(router))) addError = error;
    }
    std::promise<std::vector<std::uint16_t>> ready;
    auto portsFuture = ready.get_future();
    thread_ = std::thread([this, &ready] {
      bool told = false;
      result_ = server_->run([&](const std::vector<std::uint16_t>& bound) {
        told = true;
        ready.set_value(bound);
      });
      if (!told) ready.set_value({});
    });
    ports = portsFuture.get();
  }
  ~RunningServer() { stop(); }

  std::optional<ServerError> stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
    return result_;
  }

  std::vector<std::uint16_t> ports;
  std::optional<ServerError> addError;

 private:
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  std::optional<ServerError> result_;
};

inline ListenerSettings loopback(std::uint16_t port = 0) {
  ListenerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  return settings;
}

// A WebSocket upgrade request for `path` (the protocol's own sample key).
inline std::string upgradeRequest(const std::string& path, const std::string& version = "13") {
  return test::requestText("GET", path,
                           {{"Upgrade", "websocket"},
                            {"Connection", "Upgrade"},
                            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                            {"Sec-WebSocket-Version", version}});
}

// A self-signed certificate and key made by the openssl tool.
struct TestCertificate {
  std::string certificatePEM;
  std::string privateKeyPEM;
};

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline TestCertificate makeCertificate(const std::string& name) {
  test::TemporaryFolder temporary("dovel-tls");
  const auto& folder = temporary.path();
  auto command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" + name +
                 " -keyout " + (folder / "key.pem").string() + " -out " + (folder / "cert.pem").string() +
                 " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return TestCertificate{readText(folder / "cert.pem"), readText(folder / "key.pem")};
}

// A loopback listener serving TLS with a fresh certificate.
inline ListenerSettings loopbackTLS() {
  auto leaf = makeCertificate("leaf");
  auto listener = loopback();
  listener.tls = TLSPem{leaf.certificatePEM, leaf.privateKeyPEM};
  return listener;
}

// The first flight of a TLS client: its whole ClientHello, in one record.
inline std::string clientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), out);
  SSL_connect(ssl);  // wants the server's answer; the hello is written
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string hello(data, static_cast<std::size_t>(size));
  SSL_free(ssl);
  SSL_CTX_free(context);
  return hello;
}

}  // namespace dovel::test
