#pragma once

// The JSON Schema of a tool's arguments, read from the argument record's
// field table: texts are "string"; whole and fractional numbers "number";
// booleans "boolean", with the property's "minimum", "maximum" or "enum" where its note
// gives one; text enumerations "string" with their "enum"; lists
// "array" with their "items"; records "object" with "properties" in table
// order and "required" (the members the record cannot do without: neither
// optional nor defaulted when missing; left out when there are none); a tagged enumeration is one "object" whose "type"
// lists the tags, beside the members of every case, and only "type" is
// required. A JSONValue says nothing of its type: any JSON value goes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Models/WidgetCapability.hpp"

namespace dovel {

// What agents are told of a property beyond its field, wherever a property
// of that name appears in a tool's arguments.
struct PropertyNote {
  std::string_view description;         // placed in the property's schema
  bool listed = true;                   // false: decoded, yet not offered to agents
  std::optional<std::int64_t> minimum;  // a number's least value, as "minimum"
  std::optional<std::int64_t> maximum;  // a number's greatest value, as "maximum"
  std::vector<std::string_view> oneOf;  // a text's only values, as "enum"; empty: any
};

using PropertyNotes = std::map<std::string_view, PropertyNote, std::less<>>;

namespace input_schema {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsTagged : std::false_type {};
template <TaggedCase... Cases>
struct IsTagged<std::variant<Cases...>> : std::true_type {};

template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

// Where each shape says its description: after "type" in an object, last
// everywhere else. An object admits no member beyond its properties: the
// tools refuse any other, at any depth.
inline boost::json::object objectSchema(std::string_view description, boost::json::object properties,
                                        boost::json::array required) {
  boost::json::object schema{{"type", "object"}};
  if (!description.empty()) schema["description"] = description;
  schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = std::move(required);
  schema["additionalProperties"] = false;
  return schema;
}

inline boost::json::object described(boost::json::object schema, std::string_view description) {
  if (!description.empty()) schema["description"] = description;
  return schema;
}

template <class T>
boost::json::object schemaOf(const PropertyNotes& notes, std::string_view description);

// Adds one field as a property; `required` is null where no member is required.
template <class Owner, class Member>
void addProperty(const Field<Owner, Member>& field, const PropertyNotes& notes, boost::json::object& properties,
                 boost::json::array* required) {
  PropertyNote note;
  if (auto found = notes.find(field.name); found != notes.end()) note = found->second;
  if (!note.listed || properties.contains(field.name)) return;
  auto schema = schemaOf<typename Unwrapped<Member>::type>(notes, note.description);
  if (note.minimum) schema["minimum"] = *note.minimum;
  if (note.maximum) schema["maximum"] = *note.maximum;
  if (!note.oneOf.empty()) schema["enum"] = boost::json::array(note.oneOf.begin(), note.oneOf.end());
  properties[field.name] = std::move(schema);
  // A field that reads a missing member as its default is not required.
  if (required && !IsOptional<Member>::value && field.whenMissing == WhenMissing::fail) {
    required->emplace_back(field.name);
  }
}

template <class T>
boost::json::object recordSchema(const PropertyNotes& notes, std::string_view description) {
  boost::json::object properties;
  boost::json::array required;
  std::apply([&](const auto&... fields) { (addProperty(fields, notes, properties, &required), ...); }, T::fields);
  return objectSchema(description, std::move(properties), std::move(required));
}

template <TaggedCase... Cases>
boost::json::object taggedSchema(const std::variant<Cases...>*, const PropertyNotes& notes,
                                 std::string_view description) {
  boost::json::object properties{
      {"type", boost::json::object{{"type", "string"}, {"enum", boost::json::array{Cases::tag...}}}}};
  auto addCase = [&](const auto& fields) {
    std::apply([&](const auto&... field) { (addProperty(field, notes, properties, nullptr), ...); }, fields);
  };
  (addCase(Cases::fields), ...);
  return objectSchema(description, std::move(properties), boost::json::array{"type"});
}

template <TextEnum E>
boost::json::array enumTextArray() {
  boost::json::array texts;
  for (const auto& [item, text] : enumTexts(E{})) texts.emplace_back(text);
  return texts;
}

template <class T>
boost::json::object schemaOf(const PropertyNotes& notes, std::string_view description) {
  if constexpr (std::is_same_v<T, std::string>) {
    return described({{"type", "string"}}, description);
  } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
    return described({{"type", "number"}}, description);
  } else if constexpr (std::is_same_v<T, bool>) {
    return described({{"type", "boolean"}}, description);
  } else if constexpr (std::is_same_v<T, JSONValue>) {
    return described({}, description);
  } else if constexpr (TextEnum<T>) {
    return described({{"type", "string"}, {"enum", enumTextArray<T>()}}, description);
  } else if constexpr (IsVector<T>::value) {
    return described({{"type", "array"}, {"items", schemaOf<typename T::value_type>(notes, {})}}, description);
  } else if constexpr (std::is_same_v<T, WidgetCapability>) {
    // Coded by hand, as its tagged kind.
    return schemaOf<WidgetCapability::Kind>(notes, description);
  } else if constexpr (IsTagged<T>::value) {
    return taggedSchema(static_cast<const T*>(nullptr), notes, description);
  } else {
    static_assert(Record<T>, "no schema for this type");
    return recordSchema<T>(notes, description);
  }
}

}  // namespace input_schema

// The input schema of a tool whose arguments decode as `Args`.
template <Record Args>
boost::json::object inputSchema(const PropertyNotes& notes) {
  return input_schema::recordSchema<Args>(notes, {});
}

}  // namespace dovel
