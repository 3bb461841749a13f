#pragma once

#include <map>
#include <string>
#include <vector>

namespace dovel {

// One MCP server entry as an agent's configuration holds it.
struct MCPServerSpec {
  std::string key;      // the server's name in the agent's server table
  std::string command;  // absolute path of the program the agent starts
  std::vector<std::string> args;
  std::map<std::string, std::string> env;

  friend bool operator==(const MCPServerSpec&, const MCPServerSpec&) = default;
};

}  // namespace dovel
