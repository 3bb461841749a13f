#pragma once

// The exchange over one Beast stream type; each instantiation has a source
// of its own, so the two compile in parallel.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "DovelKit/Net/HttpExchange.hpp"
#include "DovelKit/Net/TransportFailure.hpp"

namespace dovel {

template <class Stream>
net::awaitable<Failure> exchange(Stream& stream, beast::tcp_stream& lowest, http::request<http::string_body>& request,
                                 ResponseSink& sink, std::chrono::milliseconds idle, BodyCap& cap) {
  lowest.expires_after(idle);
  auto [writeError, written] = co_await http::async_write(stream, request, kTuple);
  if (writeError) co_return transportFailure(TransportErrorKind::io, "could not send the request", writeError);

  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);  // the sink decides how much it keeps
  lowest.expires_after(idle);
  // From here on a failure comes after the whole request went out.
  auto afterSending = [](TransportError error) {
    error.requestSent = true;
    return error;
  };
  auto [headError, headRead] = co_await http::async_read_header(stream, buffer, parser, kTuple);
  if (headError) {
    bool garbled = headError.category() == http::make_error_code(http::error::bad_version).category() &&
                   headError != http::error::end_of_stream;
    co_return afterSending(
        transportFailure(garbled ? TransportErrorKind::notHTTP : TransportErrorKind::io, "no HTTP answer", headError));
  }

  auto& message = parser.get();
  std::vector<HttpHeader> headers;
  for (const auto& field : message) {
    headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  if (!sink.head(static_cast<int>(message.result_int()), headers)) {
    co_return TransportError{TransportErrorKind::cancelled, "the transfer was stopped"};
  }

  std::array<char, 64 * 1024> piece{};
  std::size_t delivered = 0;
  while (!parser.is_done()) {
    // Past the cap nothing more is read, so a large or endless body costs nothing.
    if (cap.bytes && delivered >= *cap.bytes) {
      cap.reached = true;
      break;
    }
    const std::size_t offered = cap.bytes ? std::min(piece.size(), *cap.bytes - delivered) : piece.size();
    message.body().data = piece.data();
    message.body().size = offered;
    lowest.expires_after(idle);
    // read_some hands over what has arrived; a streamed body must not wait
    // for the piece to fill.
    auto [readError, read] = co_await http::async_read_some(stream, buffer, parser, kTuple);
    if (readError == http::error::need_buffer) readError = {};
    if (readError) co_return afterSending(transportFailure(TransportErrorKind::io, "the answer broke off", readError));
    auto size = offered - message.body().size;
    delivered += size;
    if (size > 0 && !sink.chunk(std::string_view(piece.data(), size))) {
      co_return TransportError{TransportErrorKind::cancelled, "the transfer was stopped"};
    }
  }
  co_return std::nullopt;
}

}  // namespace dovel
