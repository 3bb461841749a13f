/*
 * Adapts a relay end-to-end session to RelayRequestSender, turning the body text into bytes and
 * the reply's bytes back into text. A session failure is passed on as a client failure.
 */
#include "DovelKit/Net/RelaySessionSender.hpp"

namespace dovel {

ClientResult<RelayRequestSender::Answer> RelaySessionSender::send(std::string_view method, std::string_view path,
                                                                  const std::map<std::string, std::string>& headers,
                                                                  const std::string& body) {
  auto response = session_->send(method, path, headers, bytesOf(body));
  if (!response) return clientFailure(response.error());
  return Answer{response->status, std::move(response->headers), textOf(response->body)};
}

}  // namespace dovel
