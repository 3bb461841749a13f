#pragma once

#include <string_view>

#include "DovelKit/JSON/JSONValue.hpp"

namespace dovel::test {

// A JSON value from a literal the test knows to be valid.
inline JSONValue json(std::string_view text) { return JSONValue::fromData(text).value(); }

}  // namespace dovel::test
