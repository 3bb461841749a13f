#pragma once

#include <string>

namespace dovel {

// One header line of a request or an answer, the hub's and the clients' alike.
struct HttpHeader {
  std::string name;
  std::string value;
};

}  // namespace dovel
