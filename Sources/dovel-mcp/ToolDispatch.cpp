/*
 * Looks a tool up by name in the tool table and runs it, then shapes its text or failure into a
 * tools/call answer with unseen characters escaped.
 */
#include "dovel-mcp/ToolDispatch.hpp"

#include "DovelKit/Text/UnseenCharacters.hpp"
#include "dovel-mcp/ToolTable.hpp"

namespace dovel {

ToolCallResult ToolDispatch::call(const std::string& name, const boost::json::object& arguments,
                                  std::string_view argumentsText) const {
  auto text = handle(name, arguments, argumentsText);
  if (text) return {unseenEscaped(*text, UnicodeEscape::text), false};
  // The escape is applied to the description only; the "Error: " prefix is added after it.
  return {"Error: " + unseenEscaped(text.error().description, UnicodeEscape::text), true};
}

ToolText ToolDispatch::handle(const std::string& name, const boost::json::object& arguments,
                              std::string_view argumentsText) const {
  const Tool* tool = findTool(name);
  if (!tool) return ToolError{"Unknown tool: " + name};
  return tool->run(client_, arguments, argumentsText);
}

}  // namespace dovel
