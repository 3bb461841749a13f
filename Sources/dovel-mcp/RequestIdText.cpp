#include "dovel-mcp/RequestIdText.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <optional>

#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {
namespace {

using boost::json::string_view;
using boost::system::error_code;

// Keeps the text of the last number that is the value of a top-level "id"
// member (the parser keeps the last of repeated members too).
struct IdNumberHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  std::size_t depth = 0;
  bool atId = false;  // the next value is the top-level "id"
  std::string key;    // the start of a key split across parts
  std::string number;
  std::optional<std::string> idText;

  void value() { atId = false; }
  void numberValue(string_view last) {
    number.append(last.data(), last.size());
    if (atId) idText = number;
    number.clear();
    atId = false;
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) {
    value();
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_array_begin(error_code&) {
    value();
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    if (depth == 1) key.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    if (depth == 1) {
      key.append(s.data(), s.size());
      atId = key == "id";
      if (atId) idText.reset();
      key.clear();
    }
    return true;
  }
  bool on_string_part(string_view, std::size_t, error_code&) { return true; }
  bool on_string(string_view, std::size_t, error_code&) {
    value();
    return true;
  }
  bool on_number_part(string_view s, error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, string_view s, error_code&) {
    numberValue(s);
    return true;
  }
  bool on_uint64(std::uint64_t, string_view s, error_code&) {
    numberValue(s);
    return true;
  }
  bool on_double(double, string_view s, error_code&) {
    numberValue(s);
    return true;
  }
  bool on_bool(bool, error_code&) {
    value();
    return true;
  }
  bool on_null(error_code&) {
    value();
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

// The number text of the line's top-level "id", if it is a number.
std::optional<std::string> idNumberText(std::string_view line) {
  boost::json::parse_options options;
  options.max_depth = kMaxValueNesting;
  boost::json::basic_parser<IdNumberHandler> parser(options);
  error_code error;
  parser.write_some(false, line.data(), line.size(), error);
  if (error) return std::nullopt;
  return parser.handler().idText;
}

}  // namespace

std::string requestIdText(const boost::json::value& message, std::string_view line) {
  const auto* object = message.if_object();
  const auto* id = object ? object->if_contains("id") : nullptr;
  if (!id) return "null";
  // Integers come back exactly as written; only a number read as a double
  // may have lost digits, and only then is the line read again.
  if (id->is_double()) {
    if (auto text = idNumberText(line)) return *text;
  }
  JSONWriter writer;
  writeDOM(writer, *id);
  return writer.take();
}

}  // namespace dovel
