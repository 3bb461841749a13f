#pragma once

#include <string>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/DecodeError.hpp"

namespace boost::json {
class value;
}

namespace dovel {

// `value` as indented JSON for files that people read and edit: two spaces a
// level, members in the tree's order, "/" written as "\/", text outside ASCII
// as UTF-8, no line feed after the last brace. Fails on a non-finite number.
Expected<std::string, EncodeError> prettyJSON(const boost::json::value& value);

}  // namespace dovel
