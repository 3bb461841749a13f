/*
 * Parses JSON text into a Boost.JSON DOM under a nesting cap and a finiteness check, writes such a
 * DOM back through JSONWriter, and decodes the scalar types that record fields hold. While
 * decoding walks the DOM, a DecodeContext keeps a stack of path segments. Containers push a key or
 * index before decoding a child and pop it after success, so a failure reports where it happened.
 * Each scalar coder accepts one JSON kind, with numbers taken from any of the three numeric kinds,
 * and reports any other kind through failKind.
 */
#include "DovelKit/JSON/RecordCoding.hpp"

#include "DovelKit/JSON/JSONParser.hpp"

#include <cmath>
#include <limits>

namespace dovel {

namespace {

// Every numeric kind reads as "a number", matching the number coders, which accept all three. The
// return after the switch covers a kind outside the listed enumerators.
std::string_view kindName(const boost::json::value& json) {
  switch (json.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "an object";
  }
  return "an unknown value";
}

// Boost.JSON reads an overflowing number as infinity; a double cannot hold it.
bool allNumbersFinite(const boost::json::value& json) {
  // Only doubles can be infinite. Integers and other leaves pass, and a container passes only when
  // every element or member passes, checked recursively.
  switch (json.kind()) {
    case boost::json::kind::double_:
      return std::isfinite(json.get_double());
    case boost::json::kind::array:
      for (const auto& element : json.get_array()) {
        if (!allNumbersFinite(element)) return false;
      }
      return true;
    case boost::json::kind::object:
      for (const auto& member : json.get_object()) {
        if (!allNumbersFinite(member.value())) return false;
      }
      return true;
    default:
      return true;
  }
}

DecodeError corrupted(std::string description) {
  return DecodeError{DecodeErrorKind::corruptedData, "", std::move(description)};
}

Expected<boost::json::value, DecodeError> parseCapped(std::string_view text, std::size_t maxDepth,
                                                      boost::json::storage_ptr storage) {
  boost::system::error_code ec;
  auto json = parseJSONText(text, maxDepth, ec, std::move(storage));
  // A parse failure returns before the finiteness walk, which needs a complete tree.
  if (ec) return corrupted("The given data was not valid JSON: " + ec.message());
  if (!allNumbersFinite(json)) return corrupted("The given data holds a number too large for a double");
  return json;
}

}  // namespace

Expected<boost::json::value, DecodeError> parseJSON(std::string_view text, boost::json::storage_ptr storage) {
  return parseCapped(text, kMaxValueNesting, std::move(storage));
}

Expected<boost::json::value, DecodeError> parseWrappedJSON(std::string_view text) {
  // A wrapped document may nest kMaxWrapperNesting levels deeper, 264 in all, and always uses the
  // default heap.
  return parseCapped(text, kMaxValueNesting + kMaxWrapperNesting, {});
}

void writeDOM(JSONWriter& writer, const boost::json::value& json) {
  switch (json.kind()) {
    case boost::json::kind::null:
      writer.null();
      break;
    case boost::json::kind::bool_:
      writer.boolean(json.get_bool());
      break;
    case boost::json::kind::int64:
      writer.integer(json.get_int64());
      break;
    // An unsigned value above the int64 range cannot go through integer(), so its decimal digits
    // are written as raw text.
    case boost::json::kind::uint64:
      writer.raw(std::to_string(json.get_uint64()));
      break;
    // Doubles go through number(), so a non-finite one marks the writer failed.
    case boost::json::kind::double_:
      writer.number(json.get_double());
      break;
    case boost::json::kind::string:
      writer.string(json.get_string());
      break;
    case boost::json::kind::array:
      writer.beginArray();
      for (const auto& element : json.get_array()) writeDOM(writer, element);
      writer.endArray();
      break;
    case boost::json::kind::object:
      writer.beginObject();
      for (const auto& member : json.get_object()) {
        writer.key(member.key());
        writeDOM(writer, member.value());
      }
      writer.endObject();
      break;
  }
}

void DecodeContext::pushKey(std::string_view key) {
  std::string segment;
  // Only segments after the first get a dot: pushKey("items"), pushIndex(2), pushKey("name") join
  // to items[2].name.
  if (!path_.empty()) segment = ".";
  segment += key;
  path_.push_back(std::move(segment));
}

void DecodeContext::pushIndex(std::size_t index) { path_.push_back("[" + std::to_string(index) + "]"); }

void DecodeContext::pop() { path_.pop_back(); }

bool DecodeContext::fail(DecodeErrorKind kind, std::string description) {
  std::string path;
  // Each segment already carries its separator, so the join adds none.
  for (const auto& segment : path_) path += segment;
  error_ = DecodeError{kind, std::move(path), std::move(description)};
  return false;
}

bool DecodeContext::failKind(std::string_view expected, const boost::json::value& found) {
  // Null counts as a missing value rather than a wrong kind. A string expected where 5 stands
  // gives "Expected a string but found a number".
  auto kind = found.is_null() ? DecodeErrorKind::missingValue : DecodeErrorKind::wrongKind;
  return fail(kind, "Expected " + std::string(expected) + " but found " + std::string(kindName(found)));
}

bool Coder<std::string>::decode(const boost::json::value& json, std::string& out, DecodeContext& context) {
  const auto* text = json.if_string();
  if (!text) return context.failKind("a string", json);
  out.assign(text->data(), text->size());
  return true;
}

bool Coder<bool>::decode(const boost::json::value& json, bool& out, DecodeContext& context) {
  const auto* value = json.if_bool();
  if (!value) return context.failKind("a boolean", json);
  out = *value;
  return true;
}

bool Coder<double>::decode(const boost::json::value& json, double& out, DecodeContext& context) {
  switch (json.kind()) {
    case boost::json::kind::int64:
      out = static_cast<double>(json.get_int64());
      return true;
    // Integers are converted to a double, which may round above 2^53.
    case boost::json::kind::uint64:
      out = static_cast<double>(json.get_uint64());
      return true;
    case boost::json::kind::double_:
      out = json.get_double();
      return true;
    default:
      return context.failKind("a number", json);
  }
}

bool Coder<std::int64_t>::decode(const boost::json::value& json, std::int64_t& out, DecodeContext& context) {
  switch (json.kind()) {
    case boost::json::kind::int64:
      out = json.get_int64();
      return true;
    case boost::json::kind::uint64:
      // Unsigned values above INT64_MAX break out to the overflow failure at the end.
      if (json.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) break;
      out = static_cast<std::int64_t>(json.get_uint64());
      return true;
    case boost::json::kind::double_: {
      double value = json.get_double();
      // A fractional double such as 1.5 is refused before the range check. A value like 1e19 is
      // whole but at or above 2^63, so it breaks to the overflow failure.
      if (value != std::trunc(value)) {
        return context.fail(DecodeErrorKind::corruptedData, "The number is not a whole number");
      }
      // 2^63 itself is out of range; everything below it converts exactly.
      if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) break;
      out = static_cast<std::int64_t>(value);
      return true;
    }
    default:
      return context.failKind("a number", json);
  }
  // Reached only through the two breaks above, for a number outside the int64 range.
  return context.fail(DecodeErrorKind::corruptedData, "The number does not fit a 64-bit integer");
}

}  // namespace dovel
