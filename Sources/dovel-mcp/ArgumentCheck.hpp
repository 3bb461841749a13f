#pragma once

// What a tool call's arguments must hold beyond their JSON kinds, read from
// the argument record's field table as the input schema is (InputSchema.hpp):
// no member the schema does not offer, at any depth; no null where the
// schema gives a type (only free JSON takes null); in a tagged enumeration,
// no member of another case than the one "type" names; and each value within
// its property's bounds or list of values. Each would otherwise widen what a
// call does (a null record id reads as "every record") or drop a member
// unseen. A value of the wrong JSON kind is left to the decoder.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "DovelKit/Text/DecimalText.hpp"
#include "dovel-mcp/InputSchema.hpp"

namespace dovel {

namespace argument_check {

using Names = std::vector<std::string_view>;

// How a refusal names a member: "recordId", "actions[1].capability".
inline std::string inner(const std::string& place, std::string_view key) {
  return place.empty() ? std::string(key) : place + "." + std::string(key);
}

inline std::string nameList(const Names& names) {
  std::string joined;
  for (auto name : names) joined += (joined.empty() ? "" : ", ") + std::string(name);
  return joined;
}

// "a", "a" or "b", "a", "b" or "c".
inline std::string alternatives(const Names& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += i + 1 == texts.size() ? " or " : ", ";
    joined += "\"" + std::string(texts[i]) + "\"";
  }
  return joined;
}

// `tool` names the call for a member at the top, where `place` is empty.
inline std::string unknownMember(std::string_view member, const std::string& place, const Names& offered,
                                 std::string_view tool) {
  if (place.empty()) {
    return "unknown argument \"" + std::string(member) + "\" — " + std::string(tool) +
           (offered.empty() ? " takes no arguments" : " takes " + nameList(offered));
  }
  return "unknown member \"" + std::string(member) + "\" in " + place + " — it takes " + nameList(offered);
}

// A number as the caller wrote it, near enough: whole ones without a fraction.
inline std::string numberText(const boost::json::value& value) {
  if (value.is_int64()) return std::to_string(value.get_int64());
  if (value.is_uint64()) return std::to_string(value.get_uint64());
  return decimalText(value.to_number<double>());
}

inline PropertyNote noteFor(std::string_view name, const PropertyNotes& notes) {
  auto found = notes.find(name);
  return found == notes.end() ? PropertyNote{} : found->second;
}

template <class T>
constexpr std::string_view kindText() {
  if constexpr (std::is_same_v<T, std::string> || TextEnum<T>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "a whole number";
  } else if constexpr (std::is_same_v<T, double>) {
    return "a number";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "true or false";
  } else if constexpr (input_schema::IsVector<T>::value) {
    return "an array";
  } else {
    return "an object";
  }
}

template <class T>
std::optional<std::string> refusal(const boost::json::value& value, const PropertyNotes& notes,
                                   const PropertyNote& note, const std::string& place, std::string_view tool);

template <class Fields>
Names listedNames(const Fields& fields, const PropertyNotes& notes) {
  Names names;
  std::apply(
      [&](const auto&... field) { ((noteFor(field.name, notes).listed ? names.push_back(field.name) : void()), ...); },
      fields);
  return names;
}

template <class Owner, class Member>
std::optional<std::string> fieldRefusal(const boost::json::object& object, const Field<Owner, Member>& field,
                                        const PropertyNotes& notes, const std::string& place, std::string_view tool) {
  const auto* value = object.if_contains(field.name);
  auto note = noteFor(field.name, notes);
  if (!value || !note.listed) return std::nullopt;
  return refusal<typename input_schema::Unwrapped<Member>::type>(*value, notes, note, inner(place, field.name), tool);
}

// The fields of `fields` that `object` holds, each checked; `offered` are the
// only members it may hold.
template <class Fields>
std::optional<std::string> membersRefusal(const boost::json::object& object, const Fields& fields, const Names& offered,
                                          const PropertyNotes& notes, const std::string& place, std::string_view tool) {
  for (const auto& member : object) {
    if (std::find(offered.begin(), offered.end(), member.key()) == offered.end()) {
      return unknownMember(member.key(), place, offered, tool);
    }
  }
  std::optional<std::string> refused;
  std::apply(
      [&](const auto&... field) {
        ((refused = refused ? refused : fieldRefusal(object, field, notes, place, tool)), ...);
      },
      fields);
  return refused;
}

template <TaggedCase... Cases>
std::optional<std::string> taggedRefusal(const std::variant<Cases...>*, const boost::json::object& object,
                                         const PropertyNotes& notes, const std::string& place, std::string_view tool) {
  Names everyMember{"type"};
  (std::apply([&](const auto&... field) { (everyMember.push_back(field.name), ...); }, Cases::fields), ...);
  const auto* type = object.if_contains("type");
  const auto* tag = type ? type->if_string() : nullptr;
  std::optional<std::string> refused;
  bool matched = false;
  auto checkCase = [&](const auto* kind) {
    using Case = std::remove_cvref_t<decltype(*kind)>;
    if (matched || !tag || std::string_view(*tag) != Case::tag) return;
    matched = true;
    Names offered{"type"};
    for (auto name : listedNames(Case::fields, notes)) offered.push_back(name);
    for (const auto& member : object) {
      if (std::find(offered.begin(), offered.end(), member.key()) != offered.end()) continue;
      if (std::find(everyMember.begin(), everyMember.end(), member.key()) == everyMember.end()) {
        refused = unknownMember(member.key(), place, offered, tool);
      } else {
        refused = "\"" + std::string(member.key()) + "\" in " + place + " belongs to another type — type \"" +
                  std::string(Case::tag) + "\" takes " + nameList(offered);
      }
      return;
    }
    refused = membersRefusal(object, Case::fields, offered, notes, place, tool);
  };
  (checkCase(static_cast<const Cases*>(nullptr)), ...);
  // No type, or one that names no case: the decoder says so.
  if (!matched) {
    for (const auto& member : object) {
      if (std::find(everyMember.begin(), everyMember.end(), member.key()) == everyMember.end()) {
        return unknownMember(member.key(), place, everyMember, tool);
      }
    }
  }
  return refused;
}

template <class T>
std::optional<std::string> refusal(const boost::json::value& value, const PropertyNotes& notes,
                                   const PropertyNote& note, const std::string& place, std::string_view tool) {
  if constexpr (std::is_same_v<T, JSONValue>) {
    return std::nullopt;
  } else {
    if (value.is_null()) return "\"" + place + "\" is null — it takes " + std::string(kindText<T>());
    if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
      if (note.minimum && value.is_number() && value.to_number<double>() < static_cast<double>(*note.minimum)) {
        return "\"" + place + "\" is " + numberText(value) + " — it takes " + std::string(kindText<T>()) + " of " +
               std::to_string(*note.minimum) + " or more";
      }
      if (note.maximum && value.is_number() && value.to_number<double>() > static_cast<double>(*note.maximum)) {
        return "\"" + place + "\" is " + numberText(value) + " — it takes " + std::string(kindText<T>()) +
               " of at most " + std::to_string(*note.maximum);
      }
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!note.oneOf.empty() && value.is_string() &&
          std::find(note.oneOf.begin(), note.oneOf.end(), std::string_view(value.get_string())) == note.oneOf.end()) {
        return "\"" + place + "\" is \"" + std::string(value.get_string()) + "\" — it takes " +
               alternatives(note.oneOf);
      }
    } else if constexpr (TextEnum<T>) {
      if (value.is_string() && !enumFromText<T>(std::string_view(value.get_string()))) {
        Names texts;
        for (const auto& [item, text] : enumTexts(T{})) texts.push_back(text);
        return "\"" + place + "\" is \"" + std::string(value.get_string()) + "\" — it takes " + alternatives(texts);
      }
    } else if constexpr (input_schema::IsVector<T>::value) {
      if (const auto* array = value.if_array()) {
        for (std::size_t i = 0; i < array->size(); ++i) {
          auto refused =
              refusal<typename T::value_type>((*array)[i], notes, {}, place + "[" + std::to_string(i) + "]", tool);
          if (refused) return refused;
        }
      }
    } else if constexpr (std::is_same_v<T, WidgetCapability>) {
      if (const auto* object = value.if_object()) {
        return taggedRefusal(static_cast<const WidgetCapability::Kind*>(nullptr), *object, notes, place, tool);
      }
    } else if constexpr (input_schema::IsTagged<T>::value) {
      if (const auto* object = value.if_object()) {
        return taggedRefusal(static_cast<const T*>(nullptr), *object, notes, place, tool);
      }
    } else if constexpr (Record<T>) {
      if (const auto* object = value.if_object()) {
        return membersRefusal(*object, T::fields, listedNames(T::fields, notes), notes, place, tool);
      }
    }
    return std::nullopt;
  }
}

}  // namespace argument_check

// Why the arguments of `tool`, whose record is `Args`, are refused, or nothing.
template <Record Args>
std::optional<std::string> argumentRefusal(std::string_view tool, const boost::json::object& arguments,
                                           const PropertyNotes& notes) {
  using namespace argument_check;
  return membersRefusal(arguments, Args::fields, listedNames(Args::fields, notes), notes, {}, tool);
}

}  // namespace dovel
