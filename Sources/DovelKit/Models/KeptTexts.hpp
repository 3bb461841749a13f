#pragma once

// Every text the hub keeps outside pushed data and record bodies (a name, an
// id, a note, a path, a command) is a kept text: UTF-8 without a NUL.
// - A NUL: a program's arguments, a path and a shell command end at the
//   first one, so what would run is shorter than what was shown and allowed,
//   and a name, a note or a device's name would print and compare cut.
// - Bytes that are not UTF-8: every file the hub writes is JSON, which holds
//   only UTF-8, so such a text would be written other than it is held: after
//   a restart it would be lost, or read back as another's.
// The hub refuses a text that is not a kept text in every request it keeps
// one from; a runner never runs an action whose id or capability is not one.
// What an older store holds still reads back.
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

// Why a text is not a kept text.
enum class TextFault { holdsNUL, notUTF8 };

// The fault of `text` as a kept text; nothing when it is one. A NUL is
// named before bytes that are not UTF-8.
std::optional<TextFault> keptTextFault(std::string_view text);

// A text that is not a kept text: where it stands (its path in the JSON, or
// the name of the path parameter) and why.
struct UnkeptText {
  std::string member;
  TextFault fault;

  friend bool operator==(const UnkeptText&, const UnkeptText&) = default;
};

namespace kept_texts {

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

// The first text within `value` that is not a kept text, `path` being where
// `value` stands; nothing when every one is.
template <class T>
std::optional<UnkeptText> within(const T& value, const std::string& path) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (auto fault = keptTextFault(value)) return UnkeptText{path, *fault};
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
    std::optional<UnkeptText> member;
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

}  // namespace kept_texts

// The member of `record` whose text is not a kept text, as its path in the
// JSON ("name", "icon.value", "actions[1].capability.command", "argKeys[0]");
// nothing when every one is. Members the record lists in `textsNotKept` are
// passed over.
template <Record T>
std::optional<UnkeptText> unkeptText(const T& record) {
  return kept_texts::within(record, "");
}

// The member of what an action runs that is not a kept text: "actionId", or
// "capability." and the capability's member ("capability.command",
// "capability.url"); nothing when every one is.
std::optional<UnkeptText> unkeptText(std::string_view actionId, const WidgetCapability& capability);

// What is wrong, in words: "<member> holds a NUL character (\u0000), which
// no name, note, path or command can hold — remove it", or that it is not
// UTF-8 and how to send it.
std::string unkeptTextReason(const UnkeptText& text);

}  // namespace dovel
