#pragma once

#include "DovelKit/MCP/MCPServerEntry.hpp"

namespace dovel::test {

// The entry the application registers, with a fresh token.
inline const MCPServerSpec kAgentSpec{
    "dovel", "/opt/dovel/dovel-mcp", {}, {{"DOVEL_URL", "http://127.0.0.1:8444"}, {"DOVEL_TOKEN", "tok-new"}}};

}  // namespace dovel::test
