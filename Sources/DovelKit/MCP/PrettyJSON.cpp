/*
 * Writes a JSON tree as indented text, two spaces a level, through one recursive writer. Scalars
 * and strings are written here, except that a double goes through the library's number writer.
 * Strings and keys are escaped by the shared JSON writer, and then each of their slashes gets a
 * backslash. A non-finite double anywhere in the tree stops the walk. The partial text is then
 * dropped, and the caller gets an encode error instead.
 */
#include "DovelKit/MCP/PrettyJSON.hpp"

#include <boost/json.hpp>
#include <charconv>
#include <cmath>

#include "DovelKit/JSON/JSONWriter.hpp"

namespace dovel {
namespace {

// Escapes and quotes through appendJSONString, then puts a backslash before each slash, so a/b is
// written as "a\/b".
void appendString(std::string& out, std::string_view text) {
  std::string quoted;
  appendJSONString(quoted, text);
  // An escape sequence never holds "/", so every one here is the text's own.
  for (char c : quoted) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
}

template <class Number>
void appendNumber(std::string& out, Number number) {
  char buffer[32];
  // A 64-bit integer needs at most 20 characters with its sign, so 32 always holds it.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, end);
}

// Starts a fresh line indented by depth times two spaces: depth 2 gives four spaces.
void newline(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Returns false only for a non-finite double. The false travels up through every enclosing
// container without writing more, and `out` is left partial.
bool write(std::string& out, const boost::json::value& value, int depth) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      return true;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return true;
    case boost::json::kind::int64:
      appendNumber(out, value.get_int64());
      return true;
    case boost::json::kind::uint64:
      appendNumber(out, value.get_uint64());
      return true;
    case boost::json::kind::double_:
      if (!std::isfinite(value.get_double())) return false;
      appendJSONNumber(out, value.get_double());
      return true;
    case boost::json::kind::string:
      appendString(out, value.get_string());
      return true;
    case boost::json::kind::array: {
      const auto& array = value.get_array();
      // Empty containers stay on one line, so no line holds only indentation.
      if (array.empty()) {
        out += "[]";
        return true;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : array) {
        // The comma goes before the line break, so each member but the last ends its line with
        // one: {"a":1,"b":2} becomes {, "a": 1, and "b": 2 on lines indented two spaces, then }.
        if (!first) out.push_back(',');
        first = false;
        newline(out, depth + 1);
        if (!write(out, element, depth + 1)) return false;
      }
      newline(out, depth);
      out.push_back(']');
      return true;
    }
    case boost::json::kind::object: {
      const auto& object = value.get_object();
      if (object.empty()) {
        out += "{}";
        return true;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& member : object) {
        if (!first) out.push_back(',');
        first = false;
        newline(out, depth + 1);
        appendString(out, member.key());
        out += ": ";
        if (!write(out, member.value(), depth + 1)) return false;
      }
      newline(out, depth);
      out.push_back('}');
      return true;
    }
  }
  return false;
}

}  // namespace

Expected<std::string, EncodeError> prettyJSON(const boost::json::value& value) {
  std::string out;
  // The partial `out` is discarded, so a caller never sees half a document.
  if (!write(out, value, 0)) return EncodeError{"A number that is not finite has no JSON form"};
  return out;
}

}  // namespace dovel
