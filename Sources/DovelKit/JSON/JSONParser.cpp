/*
 * Parses JSON with Boost's basic_parser driven by PreciseHandler, which builds the tree through a
 * value_stack the same way Boost's own parser does. Pieces of a number split across callbacks
 * accumulate in `number` until on_int64 or on_double runs. on_double rereads the text with
 * std::from_chars, and on_int64 turns "-0" into negative zero. parseJSONText feeds the whole text
 * in one final write_some, reports leftover bytes as extra_data and returns the finished tree,
 * allocated from the given storage.
 */
#include "DovelKit/JSON/JSONParser.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <string>

namespace dovel {
namespace {

using boost::json::string_view;
using boost::system::error_code;

// Boost's own value-building handler, with doubles read again from their text
// and the sign of "-0" kept.
struct PreciseHandler {
  // basic_parser requires these limits from its handler. They are Boost's own maxima, so no
  // smaller cap applies.
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  boost::json::value_stack st;
  std::string number;  // the start of a number split across writes

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  // n is the member count; value_stack gathers that many key and value pairs pushed since the
  // object began.
  bool on_object_end(std::size_t n, error_code&) {
    st.push_object(n);
    return true;
  }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t n, error_code&) {
    st.push_array(n);
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    st.push_key(s);
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    st.push_string(s);
    return true;
  }
  bool on_number_part(string_view s, error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  // s holds only this call's final piece, so it is appended to any earlier parts before the sign
  // check.
  bool on_int64(std::int64_t i, string_view s, error_code&) {
    number.append(s.data(), s.size());
    // "-0", which the writer gives negative zero, stays negative zero.
    if (i == 0 && number.starts_with('-'))
      st.push_double(-0.0);
    else
      st.push_int64(i);
    number.clear();
    return true;
  }
  // Only values above INT64_MAX reach this callback, so no sign check is needed and the buffered
  // text is discarded.
  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    number.clear();
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, string_view s, error_code&) {
    number.append(s.data(), s.size());
    double exact = 0;
    // from_chars rounds correctly. Its result is used only when it consumed the whole buffered
    // text; "0.1" arriving as "0." then "1" is read whole as 0.1.
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), exact);
    // Out of range keeps Boost's reading: infinity, which the caller refuses, or zero.
    st.push_double(ec == std::errc() && end == number.data() + number.size() ? exact : d);
    number.clear();
    return true;
  }
  bool on_bool(bool b, error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(error_code&) {
    st.push_null();
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

boost::json::value parseJSONText(std::string_view text, std::size_t maxDepth, error_code& ec,
                                 boost::json::storage_ptr storage) {
  boost::json::parse_options options;
  options.max_depth = maxDepth;
  boost::json::basic_parser<PreciseHandler> parser(options);
  // Resetting the stack binds every node to storage, so it must happen before parsing pushes
  // anything.
  parser.handler().st.reset(std::move(storage));
  // more=false marks this as the entire input, so a truncated document fails instead of waiting
  // for more bytes.
  auto used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) return nullptr;
  // Parsing stops after one complete value, so trailing content such as the "2" in "1 2" is
  // rejected rather than ignored.
  if (used < text.size()) {
    ec = boost::json::error::extra_data;
    return nullptr;
  }
  return parser.handler().st.release();
}

}  // namespace dovel
