// dovel-mcp: the MCP server that agents start over standard input and output.
#include <boost/url/parse.hpp>

#include <unistd.h>
#include <cstdlib>
#include <iostream>
#include <string>

#include "DovelKit/Config/WriteTokenText.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Net/URLTarget.hpp"
#include "dovel-mcp/MCPServer.hpp"
#include "dovel-mcp/ToolDispatch.hpp"
#include "dovel-mcp/ToolTable.hpp"

namespace {

// One diagnostic line in one write, so lines from threads never interleave.
void diagnostic(const std::string& text) {
  std::string line = "dovel-mcp: " + text + "\n";
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int main() {
  const char* urlVariable = std::getenv("DOVEL_URL");
  const char* tokenVariable = std::getenv("DOVEL_TOKEN");
  std::string baseURL = urlVariable ? urlVariable : "http://127.0.0.1:8444";

  auto parsed = boost::urls::parse_absolute_uri(baseURL);
  // Only an http or https address with a host names a hub ("localhost:8444" has neither).
  if (!parsed || !dovel::urlTarget(baseURL, "http", "https")) {
    diagnostic("invalid DOVEL_URL '" + baseURL + "'");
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
  diagnostic("admin surface " + std::string(parsed->buffer()) + ", token " +
             (writeToken.empty() ? "MISSING" : "present"));

  dovel::ToolDispatch dispatch(client);
  dovel::MCPServer server("dovel", "0.1.0", dovel::toolTable(),
                          [&dispatch](const std::string& name, const boost::json::object& arguments) {
                            return dispatch.call(name, arguments);
                          });
  server.run(std::cin, std::cout);
  return 0;
}
