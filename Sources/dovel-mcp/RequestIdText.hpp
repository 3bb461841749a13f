#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace dovel {

// The JSON text that an answer to `message` (read from `line`) carries as its
// id: a number exactly as the line wrote it, since reading it as a double
// would change a long one ("99999999999999999999999" into "1e+23"); any
// other id as it reads; "null" when the message has no id.
std::string requestIdText(const boost::json::value& message, std::string_view line);

}  // namespace dovel
