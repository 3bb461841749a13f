#pragma once

// Kernel-internal: the inbound side of one HTTP/1.1 connection without its
// socket. The bytes the peer sent wait in one read buffer, and a parser takes
// requests from it one after the other. Every limit a peer meets is kept
// here, so that nothing it sends makes the connection hold more than a head
// and the body its route allows:
// - a head is at most kHeaderLimit bytes (400 beyond);
// - a body is at most the route's limit (413 beyond);
// - a chunk's size line with its extensions, and the last chunk with its
//   trailer, are at most kChunkFramingLimit bytes (400 beyond);
// - the buffer never holds more than maximumBuffered(), whatever the peer
//   sends (413 once full).
// The caller reads into space() and hands the count to received(), or reads
// at most room() bytes elsewhere and hands them to take(); it never waits for
// more bytes once parse…() said done or refused. The buffer is given back
// whenever the parser has taken every byte in it, so a connection that waits
// for its next request with take() holds none. Plain and TLS sessions share
// it; no I/O, so tests and the fuzz build drive it directly.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dovel::kernel {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// How far the request under way has come.
enum class ReadProgress {
  needMore,   // read more into space()
  done,       // the head (parseHead) or the whole request (parseBody) is here
  malformed,  // answer 400 and close
  tooLarge,   // answer 413 and close
};

class RequestReader {
 public:
  static constexpr std::size_t kHeaderLimit = 16 * 1024;
  static constexpr std::size_t kChunkFramingLimit = 8 * 1024;
  // The most one read takes from the peer.
  static constexpr std::size_t kReadSize = 16 * 1024;

  RequestReader();

  // Where the peer's next bytes go; never empty while a parse asks for more.
  boost::asio::mutable_buffer space();
  // `bytes` of space() now hold what the peer sent.
  void received(std::size_t bytes);
  // The most the next read may bring: what space() would give.
  std::size_t room() const;
  // Adds what the peer sent, read elsewhere: at most room() bytes.
  void take(std::string_view bytes);

  // Parses the head of the next request (starting one if the last is done).
  ReadProgress parseHead();
  // Once the head is done: parses its body, of at most `limit` bytes.
  ReadProgress parseBody(std::size_t limit);

  RequestParser& parser() { return *parser_; }
  // Bytes that came after the request, as they are.
  std::string unparsed() const;
  // What the buffer holds now, and the most it may hold for the request
  // under way: a head and one read, plus the body's limit once it is known.
  std::size_t buffered() const { return buffer_.size(); }
  std::size_t maximumBuffered() const { return buffer_.max_size(); }
  // The bytes of memory the buffer holds, used or not.
  std::size_t held() const { return buffer_.capacity(); }

 private:
  // Feeds the buffer to the parser until it needs more or stops.
  boost::beast::error_code feed();
  ReadProgress refusedOrMore(boost::beast::error_code error);

  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  bool readingBody_ = false;
};

}  // namespace dovel::kernel
