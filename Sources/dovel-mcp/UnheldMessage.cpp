#include "dovel-mcp/UnheldMessage.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "DovelKit/JSON/JSONTexts.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {
namespace {

using boost::json::string_view;
using boost::system::error_code;

// Reads well-formed JSON and builds nothing: it notes the deepest nesting,
// and a number that overflows a double as the strict reader reads numbers.
struct ShapeHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool overflows = false;
  std::string number;  // the start of a number split across writes

  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return open(); }
  bool on_object_end(std::size_t, error_code&) { return close(); }
  bool on_array_begin(error_code&) { return open(); }
  bool on_array_end(std::size_t, error_code&) { return close(); }
  bool on_key_part(string_view, std::size_t, error_code&) { return true; }
  bool on_key(string_view, std::size_t, error_code&) { return true; }
  bool on_string_part(string_view, std::size_t, error_code&) { return true; }
  bool on_string(string_view, std::size_t, error_code&) { return true; }
  bool on_number_part(string_view s, error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, string_view, error_code&) {
    number.clear();
    return true;
  }
  bool on_uint64(std::uint64_t, string_view, error_code&) {
    number.clear();
    return true;
  }
  bool on_double(double d, string_view s, error_code&) {
    number.append(s.data(), s.size());
    double exact = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), exact);
    if (!(ec == std::errc() && end == number.data() + number.size()) && !std::isfinite(d)) overflows = true;
    number.clear();
    return true;
  }
  bool on_bool(bool, error_code&) { return true; }
  bool on_null(error_code&) { return true; }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the "\uXXXX" escape at `at`; nothing when none is there.
std::optional<unsigned> escapeAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned code = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return std::nullopt;
    code = code * 16 + static_cast<unsigned>(digit);
  }
  return code;
}

bool isLeading(unsigned code) { return code >= 0xD800 && code <= 0xDBFF; }
bool isTrailing(unsigned code) { return code >= 0xDC00 && code <= 0xDFFF; }

// `line` with each surrogate escape outside a pair written as the escape of
// a space, which the strict reader takes; `lone` tells whether it held one.
std::string withoutLoneSurrogates(std::string_view line, bool& lone) {
  std::string out(line);
  bool inString = false;
  for (std::size_t at = 0; at < out.size(); ++at) {
    const char c = out[at];
    if (c == '"') inString = !inString;
    if (!inString || c != '\\') continue;
    auto code = escapeAt(out, at);
    if (!code) {
      ++at;  // the escaped character, which may be a quote
      continue;
    }
    if (isLeading(*code)) {
      if (auto next = escapeAt(out, at + 6); next && isTrailing(*next)) {
        at += 11;
        continue;
      }
    } else if (!isTrailing(*code)) {
      at += 5;
      continue;
    }
    lone = true;
    out.replace(at + 2, 4, "0020");
    at += 5;
  }
  return out;
}

// The last top-level member `name` of an object, as the line wrote it and
// as the strict reader reads it (nothing when the reader refuses it).
struct TopMember {
  std::string_view text;
  std::optional<boost::json::value> value;
};

std::optional<TopMember> topMember(std::string_view line, std::string_view name) {
  auto texts = valueTextsAt(line, {name});
  if (texts.empty()) return std::nullopt;
  auto value = parseJSON(texts.back());
  return TopMember{texts.back(), value ? std::optional(std::move(*value)) : std::nullopt};
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

std::optional<UnheldMessage> unheldMessage(std::string_view line) {
  bool lone = false;
  const auto text = withoutLoneSurrogates(line, lone);
  boost::json::parse_options options;
  options.max_depth = text.size();  // no line nests deeper than it is long
  boost::json::basic_parser<ShapeHandler> parser(options);
  error_code error;
  auto used = parser.write_some(false, text.data(), text.size(), error);
  if (error || used < text.size()) return std::nullopt;

  const auto& shape = parser.handler();
  std::vector<std::string> holds;
  if (shape.overflows) holds.emplace_back("a number too large for a double (give such a number as a string)");
  if (lone) {
    holds.emplace_back(
        "a lone surrogate escape, \\ud800 to \\udfff outside a pair, which stands for no character (write the "
        "character itself, or both halves of its pair)");
  }
  if (shape.deepest > kMaxValueNesting) {
    holds.emplace_back("arrays and objects nested deeper than " + std::to_string(kMaxValueNesting) +
                       " levels, counting the message's own braces (flatten the value)");
  }
  if (holds.empty()) return std::nullopt;

  UnheldMessage message{.holds = listed(holds)};
  message.isObject = text[text.find_first_not_of(" \t\r\n")] == '{';
  if (auto id = topMember(line, "id")) {
    message.hasId = true;
    if (id->value && (id->value->is_string() || id->value->is_number())) message.idText = std::string(id->text);
  }
  if (auto method = topMember(line, "method"); method && method->value && method->value->is_string()) {
    message.method = std::string(method->value->get_string());
  }
  return message;
}

}  // namespace dovel
