#pragma once

// No text the hub keeps outside pushed data and record bodies may hold a
// NUL: a program's arguments, a path and a shell command end at the first
// one, so what would run is shorter than what was shown and allowed, and a
// name, a note or a device's name would print and compare cut. The hub
// refuses such texts in every request it keeps one from; a runner never runs
// an action whose id or capability holds one. What an older store holds
// still reads back.
//
// A request record lists the text members it does not keep as such in
// `static constexpr std::array textsNotKept`: the widget id it looks up (an
// id that names no widget is answered 404, whatever it holds), a token it
// compares, a document it keeps as it came.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Models/WidgetCapability.hpp"

namespace dovel {

// Whether `text` holds a NUL.
inline bool holdsNUL(std::string_view text) { return text.find('\0') != std::string_view::npos; }

namespace nul_free {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
constexpr bool isKept(std::string_view member) {
  if constexpr (requires { T::textsNotKept; }) {
    for (std::string_view notKept : T::textsNotKept) {
      if (notKept == member) return false;
    }
  }
  return true;
}

// The path of the first text within `value` that holds a NUL, `path` being
// where `value` stands; nothing when none does.
template <class T>
std::optional<std::string> within(const T& value, const std::string& path) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (holdsNUL(value)) return path;
    return std::nullopt;
  } else if constexpr (IsOptional<T>::value) {
    if (!value) return std::nullopt;
    return within(*value, path);
  } else if constexpr (IsVector<T>::value) {
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (auto member = within(value[index], path + "[" + std::to_string(index) + "]")) return member;
    }
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, WidgetCapability>) {
    // A capability's members stand beside its "type", as its JSON has them.
    return std::visit([&](const auto& kind) { return within(kind, path); }, value.kind);
  } else if constexpr (Record<T>) {
    std::optional<std::string> member;
    auto check = [&](const auto& field) {
      if (member || !isKept<T>(field.name)) return;
      const std::string name(field.name);
      member = within(value.*field.member, path.empty() ? name : path + "." + name);
    };
    std::apply([&](const auto&... field) { (check(field), ...); }, T::fields);
    return member;
  } else {
    // Numbers, flags, enumerations and free JSON values hold no kept text.
    return std::nullopt;
  }
}

}  // namespace nul_free

// The member of `record` whose text holds a NUL, as its path in the JSON
// ("name", "icon.value", "actions[1].capability.command", "argKeys[0]");
// nothing when none does. Members the record lists in `textsNotKept` are
// passed over.
template <Record T>
std::optional<std::string> memberHoldingNUL(const T& record) {
  return nul_free::within(record, "");
}

// The member of what an action runs that holds a NUL: "actionId", or
// "capability." and the capability's member ("capability.command",
// "capability.url"); nothing when none does.
std::optional<std::string> memberHoldingNUL(std::string_view actionId, const WidgetCapability& capability);

}  // namespace dovel
