#pragma once

// Kernel-internal: the server side of TLS over one accepted socket.
//
// OpenSSL reads the socket itself and writes its records into one buffer per
// I/O thread, which goes out at once; only bytes the peer is not ready to
// take stay with the connection. Every wait is a readiness wait on the
// socket, so a connection that waits holds no buffer, and OpenSSL's own
// buffers go whenever the peer is quiet (kept while it keeps sending). Small pieces of one write (an
// answer's head lines, a chunk's size) share one record; large ones are
// encrypted where they lie, without a copy.
//
// Deadlines work as beast::tcp_stream's: `expires_after` bounds every
// operation in flight or started before it passes, which then fails with
// beast::error::timeout. One connection's loop only; one read and one write
// may be in flight at once.

#include <openssl/ssl.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace dovel::kernel {

// A socket bound to its own loop's executor, so that nothing on its path
// goes through a type-erased one.
using LoopExecutor = boost::asio::io_context::executor_type;
using LoopSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, LoopExecutor>;

// What one attempt at an OpenSSL call came to.
struct TLSStep {
  enum class Want { nothing, read, pause };
  Want want = Want::nothing;  // `read`: retry once the socket is readable; `pause`: once its pause is over
  std::size_t bytes = 0;
  boost::system::error_code error;
};

class TLSStream {
 public:
  using executor_type = LoopExecutor;

  // The socket must be connected; `context` must outlive the stream.
  TLSStream(LoopSocket socket, SSL_CTX* context);
  TLSStream(const TLSStream&) = delete;
  TLSStream& operator=(const TLSStream&) = delete;

  executor_type get_executor() { return state_->socket.get_executor(); }
  LoopSocket& socket() { return state_->socket; }

  // A new deadline; it ends any limit on the peer's quiet.
  void expires_after(std::chrono::steady_clock::duration duration);
  // The deadline becomes `at` when that is sooner.
  void expires_by(std::chrono::steady_clock::time_point at);
  void expires_never();
  // Besides the deadline, the handshake also times out once the peer has
  // made no step for `quiet`: counted from the server's last flight, or from
  // the last message of the peer's read when that came later, so a peer
  // that keeps answering is never cut by it, and one that drips bytes that
  // end no message is.
  void expires_when_quiet(std::chrono::steady_clock::duration quiet);
  // Ends the waits in flight (operation_aborted); the connection stays open.
  void cancel();
  void close();

  // Completes once the peer's whole ClientHello message is here (in one
  // record or several); until then its bytes wait in the socket, and the
  // connection holds no OpenSSL state and no buffer. Fails without waiting
  // for more when what came cannot begin a TLS handshake (another record
  // type, a record or hello longer than TLS allows, an empty record, urgent
  // data within it) and when the peer closed its side. A wake-up that brings
  // no new byte (a readiness edge the first look already used, a receive
  // window or memory under pressure) waits again, after a pause that doubles
  // with each such wake-up in a row: each costs two looks at most, so no
  // peer can keep the loop busy.
  //
  // Whenever the wait goes on with part of the hello here, `assembling` is
  // told where the hello's last byte will be, as far as the peer announced
  // it (counted from its first byte); false refuses the hello.
  using HelloAssembling = std::function<bool(std::size_t announcedEnd)>;
  template <class Token>
  auto async_wait_client_hello(HelloAssembling assembling, Token&& token) {
    return run<void(boost::system::error_code)>(
        false, [assembling = std::move(assembling)](State& state) { return state.clientHello(assembling); },
        std::forward<Token>(token));
  }

  // Once async_wait_client_hello is done: the bytes of the hello's records,
  // all waiting in the socket until the handshake reads them.
  std::size_t client_hello_bytes() const { return state_->hello.wholeBytes; }

  // Tells a peer whose handshake will not happen or go on why, with a fatal
  // internal_error alert, without waiting (nothing when the socket has not
  // taken the server's last flight whole).
  void refuse_handshake();

  // The server's handshake; OpenSSL's state for the connection is made here.
  template <class Token>
  auto async_handshake(Token&& token) {
    return run<void(boost::system::error_code)>(
        true, [](State& state) { return state.handshake(); }, std::forward<Token>(token));
  }

  // Sends our close_notify and waits for the peer's.
  template <class Token>
  auto async_shutdown(Token&& token) {
    return run<void(boost::system::error_code)>(
        true, [](State& state) { return state.shutdown(); }, std::forward<Token>(token));
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    boost::asio::mutable_buffer target;
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      target = *it;
      if (target.size() > 0) break;
    }
    return run<void(boost::system::error_code, std::size_t)>(
        false, [target](State& state) { return state.readSome(target.data(), target.size()); },
        std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return run<void(boost::system::error_code, std::size_t)>(
        true,
        [buffers](State& state) {
          std::size_t taken = 0;
          for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
               ++it) {
            const boost::asio::const_buffer piece = *it;
            const std::size_t size = std::min(piece.size(), kWriteLimit - taken);
            if (size > 0 && !state.encrypt(piece.data(), size)) return state.failedStep();
            taken += size;
            if (taken == kWriteLimit) break;
          }
          return state.finishWrite(taken);
        },
        std::forward<Token>(token));
  }

  // Completes once the socket is readable; then `read_some` takes what came.
  template <class Token>
  auto async_wait_readable(Token&& token) {
    return run<void(boost::system::error_code)>(
        false,
        [waited = false](State&) mutable {
          TLSStep step;
          if (!waited) step.want = TLSStep::Want::read;
          waited = true;
          return step;
        },
        std::forward<Token>(token));
  }

  // Encrypts and sends `bytes` without waiting, while no write is in flight:
  // true when the socket took all of it. Otherwise what it did not take
  // waits in the stream, and goes out first with the next write (an empty
  // async_write_some only sends it), or `error` tells why the connection failed.
  bool write_now(boost::asio::const_buffer bytes, boost::system::error_code& error);
  // Records made earlier that the socket has not taken yet.
  bool has_unsent() const { return state_->hasUnsent(); }

  // What the peer sent that is already here, without waiting: would_block
  // when nothing is.
  std::size_t read_some(boost::asio::mutable_buffer target, boost::system::error_code& error);

  // Reads and drops raw bytes from the socket (the peer's last words before
  // closing); `bytes` tells how many, end of stream is net::error::eof.
  template <class Token>
  auto async_discard_some(Token&& token) {
    return run<void(boost::system::error_code, std::size_t)>(
        false, [](State& state) { return state.discardSome(); }, std::forward<Token>(token));
  }

 private:
  // Plaintext encrypted by one write at most; beast's write loops call again.
  static constexpr std::size_t kWriteLimit = 64 * 1024;

  struct State {
    State(LoopSocket socket, SSL_CTX* context);
    ~State();

    TLSStep clientHello(const HelloAssembling& assembling);
    TLSStep handshake();
    TLSStep shutdown();
    TLSStep readSome(void* data, std::size_t size);
    TLSStep discardSome();
    // Encrypts `size` bytes; small pieces wait for the next one to share a record.
    bool encrypt(const void* data, std::size_t size);
    TLSStep finishWrite(std::size_t bytes);
    TLSStep failedStep();
    // Sends what the peer did not take yet; false on a failed send.
    bool drain(boost::system::error_code& error);
    bool hasUnsent() const { return !unsent.empty(); }
    // The reader is about to wait for the peer: OpenSSL's buffers go while
    // it does, unless another operation writes meanwhile. `ownWrite`: the
    // reader is that write (a handshake or shutdown), whose records are all out.
    void waitForReading(bool ownWrite);
    void releaseBuffers();
    boost::system::error_code waitFailure(const boost::system::error_code& error) const;
    // The deadline and the quiet limit together.
    std::chrono::steady_clock::time_point expiry() const;

    LoopSocket socket;
    SSL_CTX* context;
    using Timer = boost::asio::basic_waitable_timer<std::chrono::steady_clock,
                                                    boost::asio::wait_traits<std::chrono::steady_clock>, LoopExecutor>;
    Timer timer;
    Timer pauser;                       // a pause before the next look, see TLSStep::Want::pause
    SSL* ssl = nullptr;                 // made by the handshake
    std::string unsent;                 // records the peer was not ready for, in order
    boost::system::error_code failure;  // set once the connection failed: no more calls on `ssl`
    std::chrono::steady_clock::time_point deadlineAt = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::duration quietLimit{};  // zero: none
    std::chrono::steady_clock::time_point heardAt{};   // the last step either way, for quietLimit
    bool timerArmed = false;
    bool expired = false;      // the deadline passed
    bool writing = false;      // a write is in flight and will send `unsent`
    bool readerWaits = false;  // a read waits for the peer to send

    // How far the wait for the ClientHello has come: offsets count from the
    // first byte the peer sent, all of which still wait in the socket.
    struct HelloProgress {
      std::size_t record = 0;               // where the record being looked at begins
      std::size_t recordLength = 0;         // its body's length, once its header is here
      bool inRecord = false;                // its header is here and accepted
      std::size_t records = 0;              // records accepted so far
      std::size_t before = 0;               // handshake bytes in the records before it
      std::array<unsigned char, 4> head{};  // the hello's type and length, as they come
      std::size_t announced = 0;            // where the hello ends, once its length is here
      std::size_t wholeBytes = 0;           // the hello's records, once they are all here
      std::size_t seen = 0;                 // bytes in the socket at the last look
      bool looked = false;
      int lowWater = 1;  // the socket's SO_RCVLOWAT
      // The pause after the last wake-up without a new byte; zero once bytes came.
      std::chrono::steady_clock::duration pause{};
      bool paused = false;  // this look comes after a pause, not a wake-up
    } hello;

   private:
    bool startTLS();
    // Readable again once `bytes` are here from the first; `available` are here now.
    TLSStep waitForHello(std::size_t bytes, std::size_t available, const HelloAssembling& assembling);
    TLSStep endHelloWait(TLSStep step);  // the socket is readable on any byte again
    TLSStep outcome(int result, std::size_t bytes);
    TLSStep flushed(TLSStep step);
    bool seal(const void* data, std::size_t size);
    bool sealStaged();
  };

  static void arm(const std::shared_ptr<State>& state);

  // Runs `attempt` until it needs nothing more from the socket; `drains`:
  // the operation ends only once every record it made has gone out.
  template <class Attempt, bool kCountsBytes>
  struct Operation {
    std::shared_ptr<State> state;
    Attempt attempt;
    bool drains;
    enum class Phase { starting, running, completing } phase = Phase::starting;
    bool attempted = false;
    bool waitingToRead = false;
    TLSStep result;

    template <class Self>
    void operator()(Self& self, boost::system::error_code waited = {}) {
      namespace net = boost::asio;
      if (phase == Phase::completing) return complete(self);
      if (waitingToRead) state->readerWaits = waitingToRead = false;
      const bool initiating = phase == Phase::starting;
      if (initiating && drains) state->writing = true;
      phase = Phase::running;
      if (waited || state->expired) {
        result.error = state->waitFailure(waited ? waited : net::error::operation_aborted);
        return finish(self, initiating);
      }
      for (;;) {
        if (state->hasUnsent() && (drains || !state->writing)) {
          if (!state->drain(result.error)) return finish(self, initiating);
          if (state->hasUnsent()) {
            state->socket.async_wait(net::socket_base::wait_write, std::move(self));
            return;
          }
        }
        if (attempted) return finish(self, initiating);
        result = attempt(*state);
        if (result.error) return finish(self, initiating);
        if (result.want == TLSStep::Want::pause) {
          state->pauser.expires_after(state->hello.pause);
          state->pauser.async_wait(std::move(self));
          return;
        }
        if (result.want == TLSStep::Want::read) {
          if (state->hasUnsent() && (drains || !state->writing)) continue;
          waitingToRead = true;
          state->waitForReading(drains);
          state->socket.async_wait(net::socket_base::wait_read, std::move(self));
          return;
        }
        attempted = true;
      }
    }

    // A handler never runs inside the call that started its operation.
    template <class Self>
    void finish(Self& self, bool initiating) {
      if (drains) {
        state->writing = false;
        // The peer is quiet: what OpenSSL holds for this write can go.
        if (state->readerWaits) state->releaseBuffers();
      }
      if (initiating) {
        phase = Phase::completing;
        auto executor = state->socket.get_executor();
        boost::asio::post(executor, std::move(self));
        return;
      }
      complete(self);
    }

    template <class Self>
    void complete(Self& self) {
      if constexpr (kCountsBytes) {
        self.complete(result.error, result.error ? 0 : result.bytes);
      } else {
        self.complete(result.error);
      }
    }
  };

  template <class Signature, class Attempt, class Token>
  auto run(bool drains, Attempt attempt, Token&& token) {
    constexpr bool countsBytes = std::is_same_v<Signature, void(boost::system::error_code, std::size_t)>;
    return boost::asio::async_compose<Token, Signature>(
        Operation<Attempt, countsBytes>{state_, std::move(attempt), drains}, token, state_->socket);
  }

  std::shared_ptr<State> state_;
};

}  // namespace dovel::kernel
