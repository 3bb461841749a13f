#pragma once

// The record coder: decoding over the Boost.JSON DOM and encoding with our
// writer, both walking a record's field table (RecordFields.hpp). A record
// with departures specialises `Coder<T>` and reuses `RecordCoder<T>` for the
// rest.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/DecodeError.hpp"
#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/JSON/ValueTexts.hpp"

namespace dovel {

// The deepest nesting of a value as a caller sends it.
inline constexpr std::size_t kMaxValueNesting = 256;
// Levels that the files, answers and streams of the system may add around
// an accepted value (a record answer wraps each body three deep), so that
// whatever was accepted reads back from everything that holds it.
inline constexpr std::size_t kMaxWrapperNesting = 8;

// Reads one JSON document in strict mode: nesting deeper than
// kMaxValueNesting levels, a number that overflows a double, or malformed
// text is a corrupted-data failure. `storage` holds the parsed value (the
// default heap when empty).
Expected<boost::json::value, DecodeError> parseJSON(std::string_view text, boost::json::storage_ptr storage = {});
// The same for a document the system wrote around callers' values (a store
// file, an answer of the hub, a data event): kMaxWrapperNesting levels more.
Expected<boost::json::value, DecodeError> parseWrappedJSON(std::string_view text);

// Writes a parsed document with our writer (Boost's own serialiser writes
// doubles as 1.5E0); integers stay integers.
void writeDOM(JSONWriter& writer, const boost::json::value& json);

// The position inside the document being decoded, and the first failure.
class DecodeContext {
 public:
  void pushKey(std::string_view key);
  void pushIndex(std::size_t index);
  void pop();

  // Records a failure at the current position; returns false for chaining.
  bool fail(DecodeErrorKind kind, std::string description);
  // The usual failure for a value of the wrong JSON kind (null included).
  bool failKind(std::string_view expected, const boost::json::value& found);

  DecodeError takeError() { return std::move(error_); }

 private:
  std::vector<std::string> path_;
  DecodeError error_;
};

template <>
struct Coder<std::string> {
  static bool decode(const boost::json::value& json, std::string& out, DecodeContext& context);
  static void encode(JSONWriter& writer, const std::string& value) { writer.string(value); }
};

template <>
struct Coder<bool> {
  static bool decode(const boost::json::value& json, bool& out, DecodeContext& context);
  static void encode(JSONWriter& writer, bool value) { writer.boolean(value); }
};

template <>
struct Coder<double> {
  static bool decode(const boost::json::value& json, double& out, DecodeContext& context);
  static void encode(JSONWriter& writer, double value) { writer.number(value); }
};

template <>
struct Coder<std::int64_t> {
  static bool decode(const boost::json::value& json, std::int64_t& out, DecodeContext& context);
  static void encode(JSONWriter& writer, std::int64_t value) { writer.integer(value); }
};

template <>
struct Coder<JSONValue> {
  static bool decode(const boost::json::value& json, JSONValue& out, DecodeContext&) {
    out = JSONValue::fromDOM(json);
    return true;
  }
  static void encode(JSONWriter& writer, const JSONValue& value) { value.write(writer); }
};

template <class T>
struct Coder<std::vector<T>> {
  static bool decode(const boost::json::value& json, std::vector<T>& out, DecodeContext& context) {
    const auto* array = json.if_array();
    if (!array) return context.failKind("an array", json);
    out.clear();
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      context.pushIndex(i);
      T element{};
      if ((*array)[i].is_null() && !std::is_same_v<T, JSONValue>) {
        return context.fail(DecodeErrorKind::missingValue, "Expected a value but found null");
      }
      if (!Coder<T>::decode((*array)[i], element, context)) return false;
      context.pop();
      out.push_back(std::move(element));
    }
    return true;
  }
  static void encode(JSONWriter& writer, const std::vector<T>& values) {
    writer.beginArray();
    for (const auto& value : values) Coder<T>::encode(writer, value);
    writer.endArray();
  }
};

template <class T, class Compare>
struct Coder<std::map<std::string, T, Compare>> {
  using Map = std::map<std::string, T, Compare>;
  static bool decode(const boost::json::value& json, Map& out, DecodeContext& context) {
    const auto* object = json.if_object();
    if (!object) return context.failKind("an object", json);
    out.clear();
    for (const auto& member : *object) {
      context.pushKey(member.key());
      T element{};
      if (member.value().is_null() && !std::is_same_v<T, JSONValue>) {
        return context.fail(DecodeErrorKind::missingValue, "Expected a value but found null");
      }
      if (!Coder<T>::decode(member.value(), element, context)) return false;
      context.pop();
      out.insert_or_assign(std::string(member.key()), std::move(element));
    }
    return true;
  }
  static void encode(JSONWriter& writer, const Map& values) {
    writer.beginObject();
    for (const auto& [key, value] : values) {
      writer.key(key);
      Coder<T>::encode(writer, value);
    }
    writer.endObject();
  }
};

template <TextEnum E>
struct Coder<E> {
  static bool decode(const boost::json::value& json, E& out, DecodeContext& context) {
    const auto* text = json.if_string();
    if (!text) return context.failKind("a string", json);
    auto value = enumFromText<E>(std::string_view(*text));
    if (!value) {
      return context.fail(DecodeErrorKind::corruptedData, "\"" + std::string(*text) + "\" names no known case");
    }
    out = *value;
    return true;
  }
  static void encode(JSONWriter& writer, E value) { writer.string(enumText(value)); }
};

// The field-table walk that every record shares.
template <class T>
struct RecordCoder {
  static bool decode(const boost::json::value& json, T& out, DecodeContext& context) {
    const auto* object = json.if_object();
    if (!object) return context.failKind("an object", json);
    return decodeMembers(*object, out, context);
  }

  static bool decodeMembers(const boost::json::object& object, T& out, DecodeContext& context) {
    return std::apply([&](const auto&... fields) { return (decodeField(object, fields, out, context) && ...); },
                      T::fields);
  }

  static void encode(JSONWriter& writer, const T& value) {
    writer.beginObject();
    encodeMembers(writer, value);
    writer.endObject();
  }

  static void encodeMembers(JSONWriter& writer, const T& value) {
    std::apply([&](const auto&... fields) { (encodeField(writer, fields, value), ...); }, T::fields);
  }

 private:
  template <class Member>
  static bool decodeField(const boost::json::object& object, const Field<T, Member>& field, T& out,
                          DecodeContext& context) {
    const auto* json = object.if_contains(field.name);
    if constexpr (IsOptional<Member>::value) {
      if (!json || json->is_null()) {
        (out.*(field.member)).reset();
        return true;
      }
      typename Member::value_type value{};
      context.pushKey(field.name);
      if (!Coder<typename Member::value_type>::decode(*json, value, context)) return false;
      context.pop();
      out.*(field.member) = std::move(value);
      return true;
    } else {
      if (!json && field.whenMissing == WhenMissing::useDefault) {
        out.*(field.member) = T{}.*(field.member);
        return true;
      }
      if (!json) {
        return context.fail(DecodeErrorKind::missingMember,
                            "No value for required member \"" + std::string(field.name) + "\"");
      }
      context.pushKey(field.name);
      if (json->is_null() && !std::is_same_v<Member, JSONValue>) {
        return context.fail(DecodeErrorKind::missingValue, "Expected a value but found null");
      }
      if (!Coder<Member>::decode(*json, out.*(field.member), context)) return false;
      context.pop();
      return true;
    }
  }

  template <class Member>
  static void encodeField(JSONWriter& writer, const Field<T, Member>& field, const T& value) {
    const auto& member = value.*(field.member);
    if constexpr (IsOptional<Member>::value) {
      if (!member) return;
      writer.key(field.name);
      Coder<typename Member::value_type>::encode(writer, *member);
    } else {
      writer.key(field.name);
      Coder<Member>::encode(writer, member);
    }
  }
};

template <Record T>
struct Coder<T> : RecordCoder<T> {};

// A tagged enumeration: the "type" member names the case, the case's own
// fields stand beside it, and members of other cases are ignored.
template <TaggedCase... Cases>
struct Coder<std::variant<Cases...>> {
  using Variant = std::variant<Cases...>;

  static bool decode(const boost::json::value& json, Variant& out, DecodeContext& context) {
    const auto* object = json.if_object();
    if (!object) return context.failKind("an object", json);
    const auto* type = object->if_contains("type");
    if (!type) return context.fail(DecodeErrorKind::missingMember, "No value for required member \"type\"");
    const auto* tag = type->if_string();
    if (!tag) {
      context.pushKey("type");
      return context.failKind("a string", *type);
    }
    bool matched = false;
    bool decoded = false;
    (tryCase<Cases>(*object, std::string_view(*tag), out, context, matched, decoded), ...);
    if (!matched) {
      context.pushKey("type");
      return context.fail(DecodeErrorKind::corruptedData, "Unknown type \"" + std::string(*tag) + "\"");
    }
    return decoded;
  }

  static void encode(JSONWriter& writer, const Variant& value) {
    std::visit(
        [&](const auto& item) {
          using Case = std::remove_cvref_t<decltype(item)>;
          writer.beginObject();
          writer.key("type");
          writer.string(Case::tag);
          Coder<Case>::encodeMembers(writer, item);
          writer.endObject();
        },
        value);
  }

 private:
  template <class Case>
  static void tryCase(const boost::json::object& object, std::string_view tag, Variant& out, DecodeContext& context,
                      bool& matched, bool& decoded) {
    if (matched || tag != Case::tag) return;
    matched = true;
    Case value{};
    decoded = Coder<Case>::decodeMembers(object, value, context);
    if (decoded) out = std::move(value);
  }
};

// The entry points declared in RecordFields.hpp.

template <class T>
Expected<T, DecodeError> decodeDOM(const boost::json::value& json) {
  DecodeContext context;
  T value{};
  if (json.is_null() && !std::is_same_v<T, JSONValue>) {
    context.fail(DecodeErrorKind::missingValue, "Expected a value but found null");
    return context.takeError();
  }
  if (!Coder<T>::decode(json, value, context)) return context.takeError();
  return value;
}

template <class T>
Expected<T, DecodeError> decodeJSON(std::string_view text) {
  auto json = parseJSON(text);
  if (!json) return json.error();
  auto value = decodeDOM<T>(*json);
  if (value) keepValueTexts(text, *value);
  return value;
}

template <class T>
Expected<T, DecodeError> decodeWrappedJSON(std::string_view text) {
  auto json = parseWrappedJSON(text);
  if (!json) return json.error();
  auto value = decodeDOM<T>(*json);
  if (value) keepValueTexts(text, *value);
  return value;
}

template <class T>
void encodeJSON(JSONWriter& writer, const T& value) {
  Coder<T>::encode(writer, value);
}

template <class T>
Expected<std::string, EncodeError> encodeJSON(const T& value) {
  JSONWriter writer;
  Coder<T>::encode(writer, value);
  if (writer.failed()) return EncodeError{"A number that is not finite has no JSON form"};
  return writer.take();
}

}  // namespace dovel
