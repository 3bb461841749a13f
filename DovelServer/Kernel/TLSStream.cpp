#include "DovelServer/Kernel/TLSStream.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/ssl/error.hpp>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

namespace dovel::kernel {

namespace net = boost::asio;
using boost::system::error_code;

namespace {

// Plaintext pieces up to this size wait to share a record with the next one.
constexpr std::size_t kSmallPiece = 2 * 1024;
constexpr std::size_t kRecordPlaintext = 16 * 1024;
constexpr std::size_t kRecordHeader = 5;  // type, version, length
constexpr unsigned char kHandshakeRecord = 22;
constexpr unsigned char kClientHello = 1;
constexpr std::size_t kHandshakeHeader = 4;  // type, length
// The longest ClientHello its fields allow (a session id of 32 bytes, cipher
// suites, compression methods and extensions each as long as their length
// field lets them be): OpenSSL's own bound, CLIENT_HELLO_MAX_LENGTH.
constexpr std::size_t kLongestClientHello = 131'396;
// The pauses after wake-ups that bring no new byte, doubling from the first
// to the longest: a stale readiness edge costs a millisecond, a socket that
// stays readable below its low-water mark a few looks a second.
constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{256};
// A longest hello fills 9 records; one spread over more records than this
// is refused rather than looked through again and again.
constexpr std::size_t kMostHelloRecords = 32;

// The records OpenSSL made during one call, before they go to the socket.
// One per I/O thread: every call empties it before it returns.
std::string& madeRecords() {
  thread_local std::string records;
  return records;
}

// Small pieces of one write, before they are sealed together.
std::string& stagedPlaintext() {
  thread_local std::string staged;
  return staged;
}

int appendRecords(BIO*, const char* data, int size) {
  madeRecords().append(data, static_cast<std::size_t>(size));
  return size;
}

long recordsControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int recordsCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// OpenSSL's outgoing side: collects records instead of sending them.
const BIO_METHOD* recordsMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "dovel-records");
    BIO_meth_set_write(made, appendRecords);
    BIO_meth_set_ctrl(made, recordsControl);
    BIO_meth_set_create(made, recordsCreate);
    return made;
  }();
  return method;
}

// As much of `data` as the socket takes now; 0 when it takes nothing.
std::size_t sendNow(int descriptor, const char* data, std::size_t size, error_code& error) {
  for (;;) {
    const ssize_t sent = ::send(descriptor, data, size, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) error.assign(errno, boost::system::system_category());
    return 0;
  }
}

// The first `size` bytes waiting in the socket, without taking them; null
// when fewer came back (a read stops at an urgent mark) or the look failed,
// which `error` then tells. Valid until the thread's next look.
const unsigned char* peekPrefix(int descriptor, std::size_t size, error_code& error) {
  thread_local std::vector<unsigned char> scratch;
  if (scratch.size() < size) scratch.resize(size);
  ssize_t peeked = -1;
  do {
    peeked = ::recv(descriptor, scratch.data(), size, MSG_PEEK);
  } while (peeked < 0 && errno == EINTR);
  if (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK) error.assign(errno, boost::system::system_category());
  return peeked == static_cast<ssize_t>(size) ? scratch.data() : nullptr;
}

// True once the peer has closed its side, or the connection failed.
bool peerClosed(int descriptor) {
  pollfd hangUp{descriptor, POLLRDHUP, 0};
  return ::poll(&hangUp, 1, 0) > 0 && hangUp.revents != 0;
}

}  // namespace

TLSStream::State::State(LoopSocket connected, SSL_CTX* tlsContext)
    : socket(std::move(connected)), context(tlsContext), timer(socket.get_executor()), pauser(socket.get_executor()) {
  error_code ignored;
  socket.non_blocking(true, ignored);
  // Urgent data stays in the stream, where every count of waiting bytes
  // sees it; TLS has no use for it.
  const int on = 1;
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
}

bool TLSStream::State::startTLS() {
  ssl = SSL_new(context);
  BIO* in = ssl ? BIO_new_socket(socket.native_handle(), BIO_NOCLOSE) : nullptr;
  BIO* out = in ? BIO_new(recordsMethod()) : nullptr;
  if (!out) {
    BIO_free(in);
    failure = net::error::no_memory;
    return false;
  }
  SSL_set_bio(ssl, in, out);
  // Whole records per read; buffers are released by waitForReading.
  SSL_set_read_ahead(ssl, 1);
  // Writes never wait on the peer's reading, which a renegotiation would need.
  SSL_set_options(ssl, SSL_OP_NO_RENEGOTIATION);
  SSL_set_accept_state(ssl);
  return true;
}

TLSStream::State::~State() { SSL_free(ssl); }

TLSStep TLSStream::State::outcome(int result, std::size_t bytes) {
  TLSStep step;
  if (result > 0) {
    step.bytes = bytes;
    return step;
  }
  const int savedErrno = errno;
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      step.want = TLSStep::Want::read;
      return step;
    case SSL_ERROR_ZERO_RETURN:  // the peer's close_notify: we may still send ours
      step.error = net::error::eof;
      return step;
    case SSL_ERROR_SYSCALL:
      failure =
          savedErrno != 0 ? error_code(savedErrno, boost::system::system_category()) : error_code(net::error::eof);
      break;
    case SSL_ERROR_SSL: {
      const unsigned long reason = ERR_get_error();
      failure = ERR_GET_REASON(reason) == SSL_R_UNEXPECTED_EOF_WHILE_READING
                    ? error_code(net::error::eof)
                    : error_code(static_cast<int>(reason), net::error::get_ssl_category());
      break;
    }
    default:
      failure = net::error::operation_not_supported;
      break;
  }
  ERR_clear_error();
  step.error = failure;
  return step;
}

TLSStep TLSStream::State::flushed(TLSStep step) {
  auto& records = madeRecords();
  if (records.empty()) return step;
  error_code sendError;
  if (unsent.empty()) {
    const std::size_t sent = sendNow(socket.native_handle(), records.data(), records.size(), sendError);
    unsent.assign(records, sent);
  } else {
    unsent += records;
  }
  records.clear();
  if (sendError) {
    failure = sendError;
    if (!step.error) step.error = sendError;
  }
  return step;
}

bool TLSStream::State::drain(error_code& error) {
  const std::size_t sent = sendNow(socket.native_handle(), unsent.data(), unsent.size(), error);
  if (error) {
    failure = error;
    return false;
  }
  unsent.erase(0, sent);
  if (unsent.empty()) unsent.shrink_to_fit();
  return true;
}

void TLSStream::State::waitForReading(bool ownWrite) {
  readerWaits = true;
  if (!writing || ownWrite) releaseBuffers();
}

void TLSStream::State::releaseBuffers() {
  // Keeps a buffer that still holds part of a record.
  if (ssl && !failure) SSL_free_buffers(ssl);
}

TLSStep TLSStream::State::clientHello(const HelloAssembling& assembling) {
  if (failure) return failedStep();
  const int descriptor = socket.native_handle();
  TLSStep step;
  int queued = 0;
  if (::ioctl(descriptor, FIONREAD, &queued) != 0) {
    step.error.assign(errno, boost::system::system_category());
    return endHelloWait(step);
  }
  const auto available = static_cast<std::size_t>(std::max(queued, 0));
  const bool paused = std::exchange(hello.paused, false);
  if (hello.looked && available <= hello.seen) {
    // No byte came since the last look: the peer left, or the wake-up was
    // one without news (the edge of bytes the last look already saw, or a
    // socket the system calls readable below its low-water mark, as it does
    // for a small window or memory under pressure). Waiting again at once
    // could only wake again at once; the next look comes after a pause.
    if (peerClosed(descriptor)) {
      step.error = net::error::eof;
      return endHelloWait(step);
    }
    if (paused) {
      step.want = TLSStep::Want::read;
      return step;
    }
    hello.pause = hello.pause == std::chrono::steady_clock::duration{}
                      ? std::chrono::steady_clock::duration{kFirstPause}
                      : std::min<std::chrono::steady_clock::duration>(hello.pause * 2, kLongestPause);
    hello.paused = true;
    step.want = TLSStep::Want::pause;
    return step;
  }
  hello.looked = true;
  hello.seen = available;
  hello.pause = {};
  const auto refuse = [&] {
    if (!step.error) step.error = boost::system::errc::make_error_code(boost::system::errc::protocol_error);
    return endHelloWait(step);
  };
  for (;;) {
    const std::size_t body = hello.record + kRecordHeader;
    if (!hello.inRecord) {
      if (available < body) return waitForHello(body, available, assembling);
      const unsigned char* bytes = peekPrefix(descriptor, body, step.error);
      if (!bytes) return refuse();
      const unsigned char* header = bytes + hello.record;
      const std::size_t length = (std::size_t{header[3]} << 8) | header[4];
      // Only a handshake record carries a hello, never an empty one (RFC
      // 8446 5.1) nor one longer than TLS allows.
      if (header[0] != kHandshakeRecord || header[1] != 3 || length == 0 || length > kRecordPlaintext ||
          ++hello.records > kMostHelloRecords) {
        return refuse();
      }
      hello.recordLength = length;
      hello.inRecord = true;
    }
    // The hello's own header, its type and length, may be spread over records.
    if (hello.before < kHandshakeHeader) {
      const std::size_t part = std::min(kHandshakeHeader - hello.before, hello.recordLength);
      if (available < body + part) return waitForHello(body + part, available, assembling);
      const unsigned char* bytes = peekPrefix(descriptor, body + part, step.error);
      if (!bytes) return refuse();
      std::copy_n(bytes + body, part, hello.head.begin() + static_cast<std::ptrdiff_t>(hello.before));
    }
    const std::size_t through = hello.before + hello.recordLength;  // handshake bytes up to this record's end
    if (through >= kHandshakeHeader) {
      const std::size_t length = (std::size_t{hello.head[1]} << 16) | (std::size_t{hello.head[2]} << 8) | hello.head[3];
      if (hello.head[0] != kClientHello || length > kLongestClientHello) return refuse();
      const std::size_t whole = kHandshakeHeader + length;
      // The rest in records of the longest size, each with its header.
      const std::size_t rest = whole > through ? whole - through : 0;
      hello.announced =
          std::max(hello.announced, body + hello.recordLength + rest +
                                        kRecordHeader * ((rest + kRecordPlaintext - 1) / kRecordPlaintext));
      if (through >= whole) {
        const std::size_t end = body + (whole - hello.before);
        if (available < end) return waitForHello(end, available, assembling);
        hello.wholeBytes = end;
        return endHelloWait(step);
      }
    }
    const std::size_t recordEnd = body + hello.recordLength;
    if (available < recordEnd) return waitForHello(recordEnd, available, assembling);
    hello.before = through;
    hello.record = recordEnd;
    hello.inRecord = false;
  }
}

TLSStep TLSStream::State::waitForHello(std::size_t bytes, std::size_t available, const HelloAssembling& assembling) {
  TLSStep step;
  const int descriptor = socket.native_handle();
  // A peer that closed its side sends no more of its hello.
  if (peerClosed(descriptor)) {
    step.error = net::error::eof;
    return endHelloWait(step);
  }
  if (available > 0 && assembling && !assembling(std::max(bytes, hello.announced))) {
    step.error = net::error::no_buffer_space;
    return endHelloWait(step);
  }
  // The socket is readable again only once those bytes are here; the
  // system grows the receive buffer to hold them. While none is, on the
  // first: the hello's deadline counts from it. Set only when it changes:
  // setting it wakes a reader that it finds ready.
  const std::size_t awaited = available == 0 ? 1 : bytes;
  const int lowWater = static_cast<int>(std::min<std::size_t>(awaited, std::numeric_limits<int>::max()));
  if (lowWater != hello.lowWater) {
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
    hello.lowWater = lowWater;
  }
  step.want = TLSStep::Want::read;
  return step;
}

TLSStep TLSStream::State::endHelloWait(TLSStep step) {
  if (hello.lowWater != 1) {
    const int lowWater = 1;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
    hello.lowWater = lowWater;
  }
  return step;
}

TLSStep TLSStream::State::handshake() {
  if (failure) return failedStep();
  if (!ssl && !startTLS()) return failedStep();
  ERR_clear_error();
  errno = 0;
  // A step is the peer's progress (a message of its flight read) or ours (a
  // flight made), never a byte: bytes that end no message keep no place.
  const auto stateBefore = SSL_get_state(ssl);
  auto step = outcome(SSL_do_handshake(ssl), 0);
  if (SSL_get_state(ssl) != stateBefore || !madeRecords().empty()) heardAt = std::chrono::steady_clock::now();
  return flushed(step);
}

TLSStep TLSStream::State::shutdown() {
  if (failure || !ssl) return failedStep();
  ERR_clear_error();
  errno = 0;
  int result = SSL_shutdown(ssl);
  if (result == 0) result = SSL_shutdown(ssl);  // ours is out: now the peer's
  return flushed(outcome(result, 0));
}

TLSStep TLSStream::State::readSome(void* data, std::size_t size) {
  if (failure || !ssl) return failedStep();
  if (size == 0) return {};
  ERR_clear_error();
  errno = 0;
  std::size_t read = 0;
  const int result = SSL_read_ex(ssl, data, size, &read);
  return flushed(outcome(result, read));
}

TLSStep TLSStream::State::discardSome() {
  std::array<char, 16 * 1024> scratch;
  TLSStep step;
  for (;;) {
    const ssize_t read = ::recv(socket.native_handle(), scratch.data(), scratch.size(), 0);
    if (read > 0) {
      step.bytes = static_cast<std::size_t>(read);
    } else if (read == 0) {
      step.error = net::error::eof;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      step.want = TLSStep::Want::read;
    } else {
      step.error.assign(errno, boost::system::system_category());
    }
    return step;
  }
}

bool TLSStream::State::encrypt(const void* data, std::size_t size) {
  if (failure || !ssl) return false;
  auto& staged = stagedPlaintext();
  if (size <= kSmallPiece && staged.size() + size <= kRecordPlaintext) {
    staged.append(static_cast<const char*>(data), size);
    return true;
  }
  return sealStaged() && seal(data, size);
}

bool TLSStream::State::sealStaged() {
  auto& staged = stagedPlaintext();
  if (staged.empty()) return true;
  const bool sealed = seal(staged.data(), staged.size());
  staged.clear();
  return sealed;
}

bool TLSStream::State::seal(const void* data, std::size_t size) {
  ERR_clear_error();
  errno = 0;
  std::size_t written = 0;
  const int result = SSL_write_ex(ssl, data, size, &written);
  if (result > 0) return true;
  const auto step = outcome(result, 0);
  if (!failure) failure = step.error ? step.error : error_code(net::error::operation_not_supported);
  return false;
}

TLSStep TLSStream::State::finishWrite(std::size_t bytes) {
  if (failure || !sealStaged()) return failedStep();
  TLSStep step;
  step.bytes = bytes;
  return flushed(step);
}

TLSStep TLSStream::State::failedStep() {
  stagedPlaintext().clear();
  madeRecords().clear();
  TLSStep step;
  step.error = failure ? failure : error_code(net::error::bad_descriptor);
  return step;
}

std::chrono::steady_clock::time_point TLSStream::State::expiry() const {
  if (quietLimit == std::chrono::steady_clock::duration{}) return deadlineAt;
  return std::min(deadlineAt, heardAt + quietLimit);
}

error_code TLSStream::State::waitFailure(const error_code& error) const {
  if (expired && (error == net::error::operation_aborted || !error)) return boost::beast::error::timeout;
  return error;
}

TLSStream::TLSStream(LoopSocket socket, SSL_CTX* context)
    : state_(std::make_shared<State>(std::move(socket), context)) {}

void TLSStream::expires_after(std::chrono::steady_clock::duration duration) {
  auto& state = *state_;
  state.expired = false;
  state.quietLimit = {};
  state.deadlineAt = std::chrono::steady_clock::now() + duration;
  // A later deadline leaves the armed timer alone; it re-arms when it fires.
  if (!state.timerArmed || state.timer.expiry() > state.deadlineAt) arm(state_);
}

void TLSStream::expires_by(std::chrono::steady_clock::time_point at) {
  auto& state = *state_;
  if (at >= state.deadlineAt) return;
  state.deadlineAt = at;
  if (!state.timerArmed || state.timer.expiry() > state.expiry()) arm(state_);
}

void TLSStream::expires_never() {
  state_->expired = false;
  state_->quietLimit = {};
  state_->deadlineAt = std::chrono::steady_clock::time_point::max();
}

void TLSStream::expires_when_quiet(std::chrono::steady_clock::duration quiet) {
  auto& state = *state_;
  // Before the handshake's first step, the quiet counts from now.
  if (state.heardAt == std::chrono::steady_clock::time_point{}) state.heardAt = std::chrono::steady_clock::now();
  state.quietLimit = quiet;
  if (!state.timerArmed || state.timer.expiry() > state.expiry()) arm(state_);
}

void TLSStream::arm(const std::shared_ptr<State>& state) {
  state->timerArmed = true;
  state->timer.expires_at(state->expiry());
  state->timer.async_wait([weak = std::weak_ptr<State>(state)](const error_code& error) {
    if (error) return;
    auto alive = weak.lock();
    if (!alive) return;
    alive->timerArmed = false;
    if (alive->expiry() == std::chrono::steady_clock::time_point::max()) return;
    if (std::chrono::steady_clock::now() < alive->expiry()) {
      arm(alive);
      return;
    }
    alive->expired = true;
    error_code ignored;
    alive->socket.cancel(ignored);
    alive->pauser.cancel();
  });
}

bool TLSStream::write_now(net::const_buffer bytes, error_code& error) {
  auto& state = *state_;
  const auto step = state.encrypt(bytes.data(), bytes.size()) ? state.finishWrite(bytes.size()) : state.failedStep();
  error = step.error;
  // The peer is quiet: what OpenSSL holds for this write can go.
  if (state.readerWaits) state.releaseBuffers();
  return !error && !state.hasUnsent();
}

void TLSStream::refuse_handshake() {
  // A fatal internal_error alert: TLS has no word for "too busy".
  static constexpr char kAlert[] = {21, 3, 3, 0, 2, 2, 80};
  // Never inside a record the peer has only part of.
  if (state_->hasUnsent()) return;
  error_code ignored;
  sendNow(state_->socket.native_handle(), kAlert, sizeof kAlert, ignored);
}

std::size_t TLSStream::read_some(net::mutable_buffer target, error_code& error) {
  auto step = state_->readSome(target.data(), target.size());
  error = step.want == TLSStep::Want::read ? error_code(net::error::would_block) : step.error;
  return error ? 0 : step.bytes;
}

void TLSStream::cancel() {
  error_code ignored;
  state_->socket.cancel(ignored);
  state_->pauser.cancel();
}

void TLSStream::close() {
  error_code ignored;
  state_->timer.cancel();
  state_->pauser.cancel();
  state_->timerArmed = false;
  state_->socket.close(ignored);
  if (!state_->failure) state_->failure = net::error::bad_descriptor;
}

}  // namespace dovel::kernel
