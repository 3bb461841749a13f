#include "DovelServer/Actions/OutboundRequest.hpp"

#include <cctype>
#include <string>

#ifndef DOVEL_WITHOUT_NET
#include "DovelKit/Net/HttpTransport.hpp"
#endif

namespace dovel {

bool isHTTPToken(std::string_view method) {
  if (method.empty()) return false;
  for (char c : method) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

OutboundOutcome sendOutboundRequest(std::string_view method, std::string_view url, std::chrono::milliseconds timeout) {
  if (!isHTTPToken(method)) return OutboundOutcome::failed;
#ifdef DOVEL_WITHOUT_NET
  // The fuzz build has no client transport, and its inputs never run an action.
  (void)url, (void)timeout;
  return OutboundOutcome::failed;
#else
  std::string verb(method);
  for (auto& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  TransportOptions options;
  options.idleTimeout = timeout;
  options.totalTimeout = timeout;
  options.maxBodyBytes = 0;  // an action reports whether it was answered, never what
  // One transport per request: the system's trust is read for each HTTPS
  // request, as a change to it counts at once.
  const HttpTransport transport(std::move(options));
  HttpClientRequest request{
      std::move(verb),
      std::string(url.substr(0, url.find('#'))),  // a fragment is never sent
      {{"User-Agent", "Dovel"}, {"Accept", "*/*"}, {"Content-Length", "0"}, {"Connection", "close"}},
      std::nullopt};
  return transport.send(request) ? OutboundOutcome::answered : OutboundOutcome::failed;
#endif
}

}  // namespace dovel
