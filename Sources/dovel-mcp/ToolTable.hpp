#pragma once

#include <string_view>
#include <vector>

#include <boost/json/array.hpp>

#include "dovel-mcp/Tool.hpp"

namespace dovel {

// The 16 tools in the order agents see them. Built once, read-only afterwards.
const std::vector<Tool>& tools();

// The tools as tools/list answers them: name, description, input schema.
boost::json::array toolTable();

// The tool named exactly `name`, or null.
const Tool* findTool(std::string_view name);

}  // namespace dovel
