#pragma once

#include <concepts>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/DecodeError.hpp"

namespace boost::json {
class value;
}

namespace dovel {

class JSONWriter;

// Any JSON value, kept as it came: numbers are doubles, kinds never change
// ("true" stays text, 1 stays a number). A value read from text also keeps
// that text, compacted, and writes it: each number as it was written and the
// members in their order, which a double and a map alone would lose. A plain
// value: copies are independent.
class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  using Object = std::map<std::string, JSONValue, std::less<>>;
  enum class Kind { bool_, number, string, array, object, null };

  JSONValue() = default;  // null
  JSONValue(std::nullptr_t) {}
  JSONValue(bool value) : value_(value) {}
  JSONValue(double value) : value_(value) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) JSONValue(I value) : value_(static_cast<double>(value)) {}
  JSONValue(std::string value) : value_(std::move(value)) {}
  JSONValue(std::string_view value) : value_(std::string(value)) {}
  JSONValue(const char* value) : value_(std::string(value)) {}
  JSONValue(Array value) : value_(std::move(value)) {}
  JSONValue(Object value) : value_(std::move(value)) {}

  // Reads one whole JSON document; any top-level value is allowed. Its text
  // is kept unless an object names a member twice: the value then holds
  // the last, and writes only what it holds.
  static Expected<JSONValue, DecodeError> fromData(std::string_view data);
  // Converts a parsed document; never fails.
  static JSONValue fromDOM(const boost::json::value& dom);

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] bool isNull() const { return kind() == Kind::null; }
  // The held value, or nullptr when the value is of another kind.
  [[nodiscard]] const bool* ifBool() const { return std::get_if<bool>(&value_); }
  [[nodiscard]] const double* ifNumber() const { return std::get_if<double>(&value_); }
  [[nodiscard]] const std::string* ifString() const { return std::get_if<std::string>(&value_); }
  [[nodiscard]] const Array* ifArray() const { return std::get_if<Array>(&value_); }
  [[nodiscard]] const Object* ifObject() const { return std::get_if<Object>(&value_); }

  // The compact text the value was read from; empty for one made in code.
  [[nodiscard]] const std::string& text() const { return text_; }
  // Keeps `written`, the JSON text this value was decoded from, compacted,
  // as its text; not when an object of it names a member twice (the value
  // holds one of them only).
  void keepText(std::string_view written);

  // One compact JSON document: the text read, else written from the value;
  // fails when a number is not finite.
  [[nodiscard]] Expected<std::string, EncodeError> encoded() const;
  void write(JSONWriter& writer) const;
  // The same value as a Boost.JSON tree, for code that works on the DOM.
  [[nodiscard]] boost::json::value foundationObject() const;

  // Same kind and equal content; texts under canonical equivalence, numbers
  // as doubles, object members regardless of order.
  friend bool operator==(const JSONValue& a, const JSONValue& b);

 private:
  std::variant<bool, double, std::string, Array, Object, std::nullptr_t> value_{nullptr};
  std::string text_;
};

}  // namespace dovel
