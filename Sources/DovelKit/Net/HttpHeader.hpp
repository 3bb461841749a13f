#pragma once

#include <string>

namespace dovel {

// One HTTP header line, as both the hub's listeners and the clients carry it.
struct HttpHeader {
  std::string name;
  std::string value;
};

}  // namespace dovel
