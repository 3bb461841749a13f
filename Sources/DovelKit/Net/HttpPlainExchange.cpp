/*
 * Plain-TCP exchange: the same stream is read, written and given the idle expiry as its lowest
 * layer.
 */
#include "DovelKit/Net/HttpStreamExchange.hpp"

namespace dovel {

net::awaitable<Failure> plainExchange(beast::tcp_stream& stream, http::request<http::string_body>& request,
                                      ResponseSink& sink, std::chrono::milliseconds idle, BodyCap& cap) {
  co_return co_await exchange(stream, stream, request, sink, idle, cap);
}

}  // namespace dovel
