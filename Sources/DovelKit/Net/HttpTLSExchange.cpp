/*
 * TLS exchange: reads and writes go through the TLS stream, while idle expiries are set on the TCP
 * stream beneath it, reached with `get_lowest_layer`.
 */
#include "DovelKit/Net/HttpStreamExchange.hpp"

#include <boost/beast/ssl.hpp>

namespace dovel {

net::awaitable<Failure> tlsExchange(beast::ssl_stream<beast::tcp_stream>& stream,
                                    http::request<http::string_body>& request, ResponseSink& sink,
                                    std::chrono::milliseconds idle, BodyCap& cap) {
  co_return co_await exchange(stream, beast::get_lowest_layer(stream), request, sink, idle, cap);
}

}  // namespace dovel
