#pragma once

// Test helpers: a real TLS server (`openssl s_server` on a loopback port)
// and a client handshake through a PinnedCertDelegate.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "DovelKit/Net/PinnedCertDelegate.hpp"

namespace dovel::test {

// Runs `command` through the shell and returns its exit status.
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// `openssl s_server -www` with the given PEM files, stopped on destruction.
class OpenSSLServer {
 public:
  OpenSSLServer(const std::filesystem::path& certificate, const std::filesystem::path& key,
                const std::optional<std::filesystem::path>& chain = std::nullopt) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {"openssl",   "s_server", "-accept", "127.0.0.1:0", "-www", "-cert",
                                     certificate, "-key",     key};
    if (chain) args.insert(args.end(), {"-cert_chain", chain->string()});
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp("openssl", argv.data());
      _exit(127);
    }
    close(out[1]);
    // s_server announces "ACCEPT 127.0.0.1:<port>" once it listens.
    FILE* stream = fdopen(out[0], "r");
    char line[256];
    while (port_ == 0 && std::fgets(line, sizeof line, stream) != nullptr) {
      std::string text(line);
      if (text.rfind("ACCEPT ", 0) == 0)
        port_ = static_cast<unsigned short>(std::stoi(text.substr(text.rfind(':') + 1)));
    }
    output_ = stream;
    if (port_ == 0) throw std::runtime_error("openssl s_server did not start");
  }
  OpenSSLServer(const OpenSSLServer&) = delete;
  OpenSSLServer& operator=(const OpenSSLServer&) = delete;
  ~OpenSSLServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (output_) std::fclose(output_);
  }

  unsigned short port() const { return port_; }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  FILE* output_ = nullptr;
};

// Connects to 127.0.0.1:`port` and runs a TLS handshake as a client
// configured by `delegate`, asking for `host`. True when it succeeds.
inline bool handshakeSucceeds(unsigned short port, const PinnedCertDelegate& delegate,
                              const std::string& host = "127.0.0.1") {
  namespace net = boost::asio;
  net::io_context io;
  net::ssl::context context(net::ssl::context::tls_client);
  delegate.configure(context);
  net::ssl::stream<net::ip::tcp::socket> stream(io, context);
  stream.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
  if (!delegate.prepareConnection(stream.native_handle(), host)) return false;
  boost::system::error_code error;
  stream.handshake(net::ssl::stream_base::client, error);
  bool succeeded = !error;
  stream.next_layer().close(error);
  return succeeded;
}

}  // namespace dovel::test
