#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dovel {

// `count` and the noun, plural unless the count is one: "1 record", "0 records".
inline std::string countText(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace dovel
