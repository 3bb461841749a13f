#pragma once

// One request and its answer over an open stream, for plain TCP and for TLS,
// each built in a source of its own; not installed.

#include <chrono>
#include <cstddef>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Net/NetShorthand.hpp"

namespace dovel {

// How much of the body the caller keeps; set `reached` when the transfer
// stopped there before the body ended.
struct BodyCap {
  std::optional<std::size_t> bytes;
  bool reached = false;
};

net::awaitable<Failure> plainExchange(beast::tcp_stream& stream, http::request<http::string_body>& request,
                                      ResponseSink& sink, std::chrono::milliseconds idle, BodyCap& cap);
net::awaitable<Failure> tlsExchange(beast::ssl_stream<beast::tcp_stream>& stream,
                                    http::request<http::string_body>& request, ResponseSink& sink,
                                    std::chrono::milliseconds idle, BodyCap& cap);

}  // namespace dovel
