// dovel-mcp: the MCP server that agents start over standard input and output.
#include <unistd.h>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "DovelKit/Config/WriteTokenText.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Net/URLTarget.hpp"
#include "dovel-mcp/MCPServer.hpp"
#include "dovel-mcp/ToolDispatch.hpp"
#include "dovel-mcp/ToolTable.hpp"

namespace {

constexpr std::string_view kVersion = "0.1.0";

constexpr std::string_view kUsage = R"(dovel-mcp — the Dovel MCP server for AI agents

An agent starts it and speaks MCP (JSON-RPC, one message a line) over its
standard input and output; the Dovel app writes that entry into the agents'
configuration. Run with no arguments, it serves until its input ends.

Environment:
  DOVEL_URL     the hub's administration address (default http://127.0.0.1:8444)
  DOVEL_TOKEN   the hub's write token

Options:
  -h, --help    show this text
  --version     show the version
)";

// One diagnostic line in one write, so lines from threads never interleave.
void diagnostic(const std::string& text) {
  std::string line = "dovel-mcp: " + text + "\n";
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments are read only to answer these; the server itself takes none.
  if (argc > 1) {
    std::string_view argument = argv[1];
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
      std::cout << kUsage;
      return 0;
    }
    if (argc == 2 && argument == "--version") {
      std::cout << "dovel-mcp " << kVersion << '\n';
      return 0;
    }
    bool known = argument == "--help" || argument == "-h" || argument == "--version";
    diagnostic("unknown argument '" + std::string(known ? argv[2] : argument) +
               "' — the server takes no arguments (an agent starts it so); see dovel-mcp --help");
    return 1;
  }
  const char* urlVariable = std::getenv("DOVEL_URL");
  const char* tokenVariable = std::getenv("DOVEL_TOKEN");
  std::string baseURL = urlVariable ? urlVariable : "http://127.0.0.1:8444";

  // Only an http or https address with a host and nothing after its port
  // names a hub ("localhost:8444" has no scheme, ":84444" no port).
  if (!dovel::hubBaseURL(baseURL)) {
    diagnostic("invalid DOVEL_URL '" + baseURL + "' — " + std::string(dovel::kHubBaseURLRule));
    return 1;
  }
  // Agent configurations often end the token with a line break; anything
  // else that is not printable would reach the request header.
  auto cleanedToken = dovel::cleanWriteToken(tokenVariable ? tokenVariable : "");
  if (!cleanedToken) {
    diagnostic("DOVEL_TOKEN holds a control character — set it to the write token alone");
    return 1;
  }
  const std::string& writeToken = *cleanedToken;
  dovel::DovelClient client(baseURL, std::nullopt, writeToken, nullptr);
  diagnostic("admin surface " + baseURL + ", token " + (writeToken.empty() ? "MISSING" : "present"));

  dovel::ToolDispatch dispatch(client);
  dovel::MCPServer server(
      "dovel", std::string(kVersion), dovel::toolTable(),
      [&dispatch](const std::string& name, const boost::json::object& arguments, std::string_view argumentsText) {
        return dispatch.call(name, arguments, argumentsText);
      });
  server.run(std::cin, std::cout);
  return 0;
}
