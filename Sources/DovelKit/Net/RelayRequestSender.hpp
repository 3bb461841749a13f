#pragma once

#include <map>
#include <string>
#include <string_view>

#include "DovelKit/Net/DovelClientError.hpp"

namespace dovel {

// Carries one request through the relay to the hub (the relay end-to-end
// session implements it). Header names are lower case; `path` holds no
// scheme, host or base path, but keeps its query string.
class RelayRequestSender {
 public:
  struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
  };

  virtual ~RelayRequestSender() = default;
  virtual ClientResult<Answer> send(std::string_view method, std::string_view path,
                                    const std::map<std::string, std::string>& headers, const std::string& body) = 0;
};

}  // namespace dovel
