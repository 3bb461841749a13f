#pragma once

#include <boost/json/array.hpp>

namespace dovel {

// The 16 tool definitions (name, description, input schema) in the order
// agents see them. Built once at start-up and answered unchanged.
boost::json::array toolTable();

}  // namespace dovel
